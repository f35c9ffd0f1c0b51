#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include "platform/files.h"
#ifdef __linux__
#include <linux/magic.h>
#include <sys/statfs.h>
#endif
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/files_system.h"

namespace zor::platform {
namespace {

using enum FileError;

// The name as a host path: backslashes become slashes, a drive letter goes.
std::string HostPath(const std::string& name) {
  std::string path = name;
  if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

FileError OpenError(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
    case ELOOP: {
      // A missing directory on the path is "Path not found"; a missing file
      // in an existing directory is "File not found". A loop of symbolic
      // links is judged the same way: in the directory part it leaves no
      // directory to look in, at the file's own name no file.
      std::size_t slash = path.find_last_of('/');
      if (slash == std::string::npos) return kFileNotFound;
      std::string dir = slash == 0 ? "/" : path.substr(0, slash);
      struct stat st {};
      return (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? kFileNotFound : kPathNotFound;
    }
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kPathFileAccess;
    case ENOMEM:
      return kOutOfMemory;
    case EIO:
      return kDeviceIoError;
    case ENAMETOOLONG:
      return kBadFileName;
    default:  // EMFILE, ENFILE and everything else
      return kFileNotFound;
  }
}

// The entry of `path`'s directory whose name matches its last part without
// regard to letter case, or "" when there is none.
std::string FindIgnoringCase(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return "";
  std::string found;
  while (dirent* entry = readdir(d)) {
    if (strcasecmp(entry->d_name, base.c_str()) == 0) {
      found = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + entry->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// True for a file of a kernel pseudo-filesystem (procfs, sysfs, debugfs,
// ...): its size says nothing and reading it may never end or cost a great
// deal, so it is a device like the others.
bool OnPseudoFilesystem([[maybe_unused]] int fd) {
#ifdef __linux__
  constexpr long kConfigFs = 0x62656570, kFuseCtl = 0x65735543, kMqueue = 0x19800202;
  static constexpr long kPseudo[] = {PROC_SUPER_MAGIC,   SYSFS_MAGIC,        DEBUGFS_MAGIC,
                                     TRACEFS_MAGIC,      SECURITYFS_MAGIC,   SELINUX_MAGIC,
                                     SMACK_MAGIC,        CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC,
                                     BPF_FS_MAGIC,       PSTOREFS_MAGIC,     EFIVARFS_MAGIC,
                                     DEVPTS_SUPER_MAGIC, BINFMTFS_MAGIC,     NSFS_MAGIC,
                                     kConfigFs,          kFuseCtl,           kMqueue};
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  for (long magic : kPseudo) {
    if (static_cast<long>(fs.f_type) == magic) return true;
  }
#endif
  return false;
}

}  // namespace

int SystemFiles::Open(const char* path, int flags) { return ::open(path, flags); }
long SystemFiles::Read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
int SystemFiles::Close(int fd) { return ::close(fd); }

FileError CurrentDirectoryDepth(int& depth) {
  char cwd[4096];
  // A current directory that cannot be read (removed, say) leaves a relative
  // name without a drive to look on: the drive is unavailable.
  if (getcwd(cwd, sizeof cwd) == nullptr) return kDeviceUnavailable;
  depth = 0;
  for (const char* p = cwd; *p; ++p) {
    if (*p == '/' && p[1] != '\0') ++depth;
  }
  return kNone;
}

std::string DosFiles::CurrentDirectory() const {
  if (!directory_.empty()) return directory_;
  char cwd[4096];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
}

FileResult DosFiles::Open(const std::string& name) {
  FileResult result = OpenHostFile(name);
  if (result.error != kNone)
    last_failure_ = OpenFailure(result.error, errno, HostPath(name), CurrentDirectory());
  return result;
}

// Open's work; on a failure errno holds the host's reason, or 0 when the DOS
// rules or the file's kind refused it.
FileResult DosFiles::OpenHostFile(const std::string& name) {
  errno = 0;
  if (FileError refused = CheckDosName(name, directory_); refused != kNone) {
    errno = 0;
    return {-1, refused};
  }
  int slot = 0;
  while (slot < kMaxOpen && fds_[slot] >= 0) ++slot;
  if (slot == kMaxOpen) {
    errno = EMFILE;
    return {-1, kFileNotFound};  // no free handle
  }

  std::string path = HostPath(name);
  if (!directory_.empty() && !path.empty() && path.front() != '/') path = directory_ + "/" + path;
  // Non-blocking, so that a FIFO without a writer cannot hang the open.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = system_.Open(path.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    std::string other = FindIgnoringCase(path);
    if (!other.empty()) fd = system_.Open(other.c_str(), kFlags);
    if (fd < 0 && other.empty()) errno = ENOENT;
  }
  if (fd < 0) {
    const int host_error = errno;
    const FileError error = OpenError(host_error, path);
    errno = host_error;
    return {-1, error};
  }

  // Only a plain file is read. A directory in the file's place is refused
  // access; anything else (a pipe, a terminal, an endless device such as
  // /dev/zero) is a device, which DOS reaches only by device name.
  struct stat st {};
  if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    system_.Close(fd);
    errno = 0;
    return {-1, S_ISDIR(st.st_mode) ? kPathFileAccess : kDeviceUnavailable};
  }
  if (OnPseudoFilesystem(fd)) {
    system_.Close(fd);
    errno = 0;
    return {-1, kDeviceUnavailable};
  }
  fds_[slot] = fd;
  paths_[slot] = path;
  return {slot, kNone};
}

ReadResult DosFiles::Read(int handle, void* buffer, std::size_t size) {
  if (handle < 0 || handle >= kMaxOpen || fds_[handle] < 0) return {0, kPathFileAccess};
  for (;;) {
    long n = system_.Read(fds_[handle], buffer, size);
    if (n >= 0) return {static_cast<std::size_t>(n), kNone};
    if (errno == EINTR) continue;
    const int host_error = errno;
    last_failure_ =
        Placed(paths_[handle], CurrentDirectory()) + " can't be read: " + std::strerror(host_error);
    return {0, host_error == EIO ? kDeviceIoError : kPathFileAccess};
  }
}

}  // namespace zor::platform
