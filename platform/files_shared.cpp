// The file services' rules that hold on every host system: the DOS name
// rules and the table of open handles.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/files.h"
#include "platform/files_system.h"

namespace zor::platform {
namespace {

using enum FileError;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool SameLettersIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: toupper is undefined for a negative char, which a byte of 0x80 or above
    // can be where char is signed.
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// How many directories deep a path lies below its root.
int DepthOf(std::string_view path) {
  int depth = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A separator counts only when something follows it, so "/" gives 0, and "/home/ada" and
    // "/home/ada/" both give 2.
    if (IsSeparator(path[i]) && i + 1 < path.size()) ++depth;
  }
  return depth;
}

}  // namespace

std::string Placed(const std::string& path, const std::string& directory) {
  // Splits at '/' only. With directory "/home/ada", "sub/zor.pal" becomes "zor.pal in
  // /home/ada/sub".
  std::size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string folder;
  if (slash == std::string::npos) {
    folder = directory;
  } else if (path.front() == '/') {
    // For a file directly in the root the part before the slash is empty, which the last line
    // would report as the current folder.
    folder = slash == 0 ? "/" : path.substr(0, slash);
  } else {
    folder = directory + "/" + path.substr(0, slash);
  }
  return base + " in " + (folder.empty() ? "the current folder" : folder);
}

std::string OpenFailure(FileError error, int host_error, const std::string& path,
                        const std::string& directory) {
  switch (error) {
    case kFileNotFound:
      // Other host errors, such as EMFILE for a full handle table, share this code; they leave the
      // switch for the general message with strerror's text.
      if (host_error == ENOENT) return "there is no " + Placed(path, directory);
      break;
    case kPathNotFound:
      if (host_error == 0) return "the current folder has been removed";
      break;
    case kBadFileName:
      if (host_error == 0) return path + " is not a valid DOS file name";
      break;
    case kDeviceUnavailable:
      if (host_error == 0) return Placed(path, directory) + " is not a plain file";
      break;
    case kPathFileAccess:
      if (host_error == EISDIR || host_error == 0)
        return Placed(path, directory) + " is a folder, not a file";
      break;
    default:
      break;
  }
  return Placed(path, directory) + " can't be opened: " + std::strerror(host_error);
}

FileError CheckDosName(const std::string& name, const std::string& directory) {
  static constexpr std::string_view kDevices[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                  "LPT1", "LPT2", "LPT3", "PIPE"};
  for (std::string_view device : kDevices) {
    // Devices are tested before the colon rule below, which would otherwise refuse "COM1:" as a
    // bad file name. Without the colon, "COM1" passes as an ordinary name.
    if (name.size() > device.size() && name[device.size()] == ':' &&
        SameLettersIgnoringCase(std::string_view(name).substr(0, device.size()), device)) {
      return kDeviceUnavailable;
    }
  }
  static constexpr std::string_view kRefused = "\"+,;<=>[]|*?";
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || kRefused.find(static_cast<char>(c)) != std::string_view::npos) return kBadFileName;
    // A colon may stand only second, after a letter: "C:ZOR.PAL" passes, "AB:C" does not.
    if (c == ':' && !(i == 1 && std::isalpha(static_cast<unsigned char>(name[0])))) return kBadFileName;
  }
  // Name parts: at most one dot, no leading dot except "." and "..", and
  // ".." never above the root.
  std::size_t start = (name.size() >= 2 && name[1] == ':') ? 2 : 0;
  bool absolute = start < name.size() && IsSeparator(name[start]);
  int depth = 0;
  if (!absolute && !directory.empty()) {
    // The walk starts as deep as the base directory. From "/home/ada", depth 2, "..\..\X" passes,
    // while a third ".." reaches -1 and is refused.
    depth = DepthOf(directory);
  } else if (!absolute) {
    if (FileError refused = CurrentDirectoryDepth(depth); refused != kNone) return refused;
  }
  std::size_t i = start;
  // Running up to i == size lets the empty last part of "" or "DIR\" be seen and refused; empty
  // parts before the last are skipped.
  while (i <= name.size()) {
    std::size_t end = i;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::string_view part(name.data() + i, end - i);
    if (part == "..") {
      if (--depth < 0) return kBadFileName;
    } else if (part == ".") {
    } else if (!part.empty() || end == name.size()) {
      if (part.empty() || part.front() == '.') return kBadFileName;
      // The first and last dot differ only when there are two or more; with no dot both searches
      // give npos.
      if (part.find('.') != part.rfind('.')) return kBadFileName;
      ++depth;
    }
    i = end + 1;
  }
  return kNone;
}

DosFiles::~DosFiles() { CloseAll(); }

void DosFiles::Close(int handle) {
  // A free slot holds a negative descriptor, so closing a handle twice does nothing, and CloseAll
  // can pass every slot.
  if (handle < 0 || handle >= kMaxOpen || fds_[handle] < 0) return;
  system_.Close(fds_[handle]);
  fds_[handle] = -1;
}

void DosFiles::CloseAll() {
  for (int i = 0; i < kMaxOpen; ++i) Close(i);
}

int DosFiles::OpenCount() const {
  int n = 0;
  for (int fd : fds_) n += fd >= 0;
  return n;
}

}  // namespace zor::platform
