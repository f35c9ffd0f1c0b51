// The target file on POSIX systems. Everything is done relative to the
// target's folder, held open from the start: the names used there are
// short whatever the folder's path, and a folder renamed meanwhile is
// still the one written to. A hidden name is listed for removal on fatal
// signals before it exists and taken off once it is gone, so no such
// signal finds it unlisted.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/capture/target_file.h"
#include "platform/fatal_cleanup.h"

namespace zor::host {
namespace {

using platform::FatalCleanup;

// The length of names the folder open as `dir_fd` takes.
std::size_t NameMax(int dir_fd) {
  const long most = fpathconf(dir_fd, _PC_NAME_MAX);
  return most > 0 ? static_cast<std::size_t>(most) : 255;
}

// A hidden name beside the target, no longer than the folder takes, its
// last six letters to be made up.
std::string HiddenName(const std::string& base, std::size_t name_max) {
  constexpr std::size_t kAround = 8;  // the dot before, the dot and six letters after
  // Appended piece by piece: gcc 12 at -O3 sees a false overlap in the
  // chain of operator+.
  std::string name = ".";
  name.append(base, 0, std::min<std::size_t>(200, name_max - kAround)).append(".XXXXXX");
  return name;
}

// Fills the trailing Xs of `name` with random letters.
void Randomise(std::string& name) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    for (unsigned char& r : random) r = static_cast<unsigned char>(std::rand());
  }
  for (std::size_t i = 0; i < sizeof random; ++i) name[name.size() - 6 + i] = kLetters[random[i] % 62];
}

// A file-size limit makes writes fail with EFBIG instead of ending the run,
// for the rest of the run.
void IgnoreFileSizeSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
  });
}

// What statx tells of the attributes in `wanted` (STATX_ATTR_*) of `st`.
bool Has(const struct statx& st, uint64_t wanted) {
  return (st.stx_attributes & st.stx_attributes_mask & wanted) != 0;
}

// Why a file in the folder `where` could not be made, renamed or removed
// there; empty when nothing tells against it.
std::string FolderRefusal(const struct statx& where, bool renames) {
  if (Has(where, STATX_ATTR_IMMUTABLE)) return "the folder is immutable: no file can be made in it";
  if (renames && Has(where, STATX_ATTR_APPEND)) {
    return "the folder is append-only: no file in it can be renamed or removed";
  }
  return "";
}

// The folder `folder` held open, or -1 with errno set.
int OpenFolder(const std::string& folder) {
  return open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

TargetFile::TargetFile() = default;

TargetFile::~TargetFile() { Discard(); }

bool TargetFile::Open(const std::string& path, std::string* error) {
  Discard();
  path_ = path;
  const std::size_t slash = path.find_last_of('/');
  dir_ = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  base_ = slash == std::string::npos ? path : path.substr(slash + 1);
  auto refuse = [&](const std::string& reason) {
    *error = reason;
    Discard();
    return false;
  };
  dir_fd_ = OpenFolder(dir_);
  if (dir_fd_ < 0) return refuse(std::strerror(errno));
  if (base_.empty() || base_ == "." || base_ == "..") return refuse("not a regular file");

  // Only a regular file, or a name not yet taken, is recorded to; a link in
  // the target's place is replaced by the recording, never written through.
  // A look at the name never blocks, whatever stands there (a FIFO would
  // block an open).
  constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_UID;
  struct statx target {};
  const bool exists = statx(dir_fd_, base_.c_str(), AT_SYMLINK_NOFOLLOW, kWanted, &target) == 0;
  create_mode_ = 0666;
  if (exists) {
    if (S_ISREG(target.stx_mode)) {
      create_mode_ &= target.stx_mode;  // no more than the older file gave
    } else if (!S_ISLNK(target.stx_mode)) {
      return refuse("not a regular file");
    }
  } else if (errno != ENOENT) {
    return refuse(std::strerror(errno));
  }
  struct statx where {};
  if (statx(dir_fd_, "", AT_EMPTY_PATH, kWanted, &where) != 0) return refuse(std::strerror(errno));
  // The folder must let the file be renamed into the target's place, and
  // the file there be replaced: found out now, not once the run is over.
  if (const std::string why = FolderRefusal(where, true); !why.empty()) return refuse(why);
  if (exists && Has(target, STATX_ATTR_IMMUTABLE))
    return refuse("the file is immutable: it cannot be replaced");
  if (exists && Has(target, STATX_ATTR_APPEND))
    return refuse("the file is append-only: it cannot be replaced");
  // In a sticky folder (as the system's temporary folder is) only the file's
  // owner, the folder's or the superuser may replace a file.
  const uid_t me = geteuid();
  if (exists && (where.stx_mode & S_ISVTX) != 0 && me != 0 && target.stx_uid != me && where.stx_uid != me) {
    return refuse("another user's file in a sticky folder cannot be replaced");
  }
  if (base_.size() > NameMax(dir_fd_)) return refuse(std::strerror(ENAMETOOLONG));
  return OpenFile(error);
}

bool TargetFile::OpenInFolder(const std::string& folder, std::string* error) {
  Discard();
  dir_ = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  base_ = "zor.png";  // what the hidden name starts with, if it takes one
  path_.clear();
  create_mode_ = 0666;
  dir_fd_ = OpenFolder(dir_);
  if (dir_fd_ < 0) {
    *error = std::strerror(errno);
    return false;
  }
  return OpenFile(error);
}

bool TargetFile::OpenFile(std::string* error) {
  IgnoreFileSizeSignal();
  FatalCleanup::Arm();
  auto fail = [&](const std::string& reason) {
    *error = reason;
    Discard();
    return false;
  };
  // A file without a name first: it gets one only once complete, so a run
  // killed on the way leaves nothing behind. That takes /proc to give it a
  // name later; without either, a hidden name beside the target. The mode
  // asked for is narrowed by the umask as for any new file.
  fd_ = openat(dir_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, create_mode_);
  if (fd_ >= 0) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    if (access(self, F_OK) == 0) {
      unnamed_ = true;
    } else {
      close(fd_);
      fd_ = -1;
    }
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return fail(std::strerror(errno));
  }
  if (fd_ < 0) {
    // A hidden name has to be renamed or removed at the end.
    struct statx where {};
    if (statx(dir_fd_, "", AT_EMPTY_PATH, STATX_TYPE, &where) == 0) {
      if (const std::string why = FolderRefusal(where, true); !why.empty()) return fail(why);
    }
    std::string hidden = HiddenName(base_, NameMax(dir_fd_));
    for (int tries = 0;; ++tries) {
      Randomise(hidden);
      cleanup_entry_ = FatalCleanup::AddFile(dir_fd_, hidden.c_str());
      fd_ = openat(dir_fd_, hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode_);
      if (fd_ >= 0) break;
      const int code = errno;
      FatalCleanup::Remove(cleanup_entry_);
      cleanup_entry_ = -1;
      if (code != EEXIST || tries == 100) return fail(std::strerror(code));
    }
    temp_path_ = hidden;
    unnamed_ = false;
  }
  synced_ = false;
  return true;
}

bool TargetFile::Write(const void* bytes, std::size_t count, std::string* error) {
  const auto* at = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t n = write(fd_, at, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::strerror(errno);
      return false;
    }
    at += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool TargetFile::WriteAt(uint64_t offset, const void* bytes, std::size_t count, std::string* error) {
  const auto* at = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t n = pwrite(fd_, at, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::strerror(errno);
      return false;
    }
    at += n;
    offset += static_cast<uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool TargetFile::ReadAt(uint64_t offset, void* bytes, std::size_t count, std::string* error) {
  auto* at = static_cast<char*>(bytes);
  while (count > 0) {
    const ssize_t n = pread(fd_, at, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? std::strerror(errno) : "the file is shorter than written";
      return false;
    }
    at += n;
    offset += static_cast<uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool TargetFile::Commit(std::string* error) {
  auto fail = [&](int code) {
    *error = std::strerror(code);
    Discard();
    return false;
  };
  if (fd_ < 0) return fail(EBADF);
  // On the disk before it takes the target's place, so that a crash cannot
  // leave an empty file where a recording stood.
  if (!synced_ && fsync(fd_) != 0 && errno != EINVAL) return fail(errno);
  synced_ = true;
  if (unnamed_) {
    // A name of its own first, then the rename: linkat cannot replace a file,
    // and rename does so in one step.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    std::string hidden = HiddenName(base_, NameMax(dir_fd_));
    for (int tries = 0;; ++tries) {
      Randomise(hidden);
      cleanup_entry_ = FatalCleanup::AddFile(dir_fd_, hidden.c_str());
      if (linkat(AT_FDCWD, self, dir_fd_, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      const int code = errno;
      FatalCleanup::Remove(cleanup_entry_);
      cleanup_entry_ = -1;
      if (code != EEXIST || tries == 100) return fail(code);
    }
    temp_path_ = hidden;
    unnamed_ = false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return fail(errno);
  if (renameat(dir_fd_, temp_path_.c_str(), dir_fd_, base_.c_str()) != 0) return fail(errno);
  temp_path_.clear();
  Discard();  // the folder let go, and the name off the list
  return true;
}

bool TargetFile::CommitAs(const std::string& name, bool* taken, std::string* error) {
  *taken = false;
  auto fail = [&](int code) {
    *error = std::strerror(code);
    Discard();
    return false;
  };
  if (fd_ < 0) return fail(EBADF);
  if (!synced_ && fsync(fd_) != 0 && errno != EINVAL) return fail(errno);
  synced_ = true;
  bool named = false;
  if (unnamed_) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    named = linkat(AT_FDCWD, self, dir_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  } else {
    // One step where the file system has it; else a second link, then the
    // hidden name removed.
    named = renameat2(dir_fd_, temp_path_.c_str(), dir_fd_, name.c_str(), RENAME_NOREPLACE) == 0;
    if (!named && (errno == EINVAL || errno == ENOSYS)) {
      named = linkat(dir_fd_, temp_path_.c_str(), dir_fd_, name.c_str(), 0) == 0;
      if (named) unlinkat(dir_fd_, temp_path_.c_str(), 0);
    }
    if (named) temp_path_.clear();
  }
  if (!named) {
    if (errno != EEXIST) return fail(errno);
    *taken = true;
    *error = std::strerror(EEXIST);
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    const int code = errno;
    unlinkat(dir_fd_, name.c_str(), 0);
    return fail(code);
  }
  Discard();
  return true;
}

void TargetFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) unlinkat(dir_fd_, temp_path_.c_str(), 0);
  temp_path_.clear();
  FatalCleanup::Remove(cleanup_entry_);
  cleanup_entry_ = -1;
  if (dir_fd_ >= 0) close(dir_fd_);
  dir_fd_ = -1;
  unnamed_ = false;
  synced_ = false;
}

}  // namespace zor::host
