#include "host/capture/target_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zor::host {
namespace {

// A hidden name beside the target, its last six letters to be made up
// (mkostemp's pattern).
std::string HiddenName(const std::string& dir, const std::string& base) {
  return dir + "." + base.substr(0, 200) + ".XXXXXX";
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

}  // namespace

struct TargetFile::SavedSignal {
  struct sigaction action {};
};

TargetFile::TargetFile() = default;

TargetFile::~TargetFile() {
  Discard();
  if (ignoring_sigxfsz_) sigaction(SIGXFSZ, &saved_sigxfsz_->action, nullptr);
}

bool TargetFile::Open(const std::string& path, std::string* error) {
  Discard();
  path_ = path;
  const std::size_t slash = path.find_last_of('/');
  dir_ = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  base_ = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = dir_.empty() ? "." : dir_;

  // Only a regular file, or a name not yet taken, is recorded to; a link in
  // the target's place is replaced by the recording, never written through.
  // lstat never blocks, whatever stands there (a FIFO would block an open).
  mode_t mode = 0666;
  bool keep_mode = false;
  struct stat target {};
  const bool exists = lstat(path.c_str(), &target) == 0;
  if (exists) {
    if (S_ISREG(target.st_mode)) {
      mode = target.st_mode & 0777;
      keep_mode = true;
    } else if (!S_ISLNK(target.st_mode)) {
      *error = "not a regular file";
      return false;
    }
  } else if (errno != ENOENT) {
    *error = std::strerror(errno);
    return false;
  }
  // In a sticky folder (as the system's temporary folder is) only the file's
  // owner, the folder's or the superuser may replace a file: found out now,
  // not once the run is over.
  struct stat where {};
  if (stat(folder.c_str(), &where) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  const uid_t me = geteuid();
  if (exists && (where.st_mode & S_ISVTX) != 0 && me != 0 && target.st_uid != me && where.st_uid != me) {
    *error = "another user's file in a sticky folder cannot be replaced";
    return false;
  }
  if (!keep_mode) {
    const mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }

  // A file without a name first: it gets one only once complete, so a run
  // killed on the way leaves nothing behind. That takes /proc to give it a
  // name later; without either, a hidden name beside the target.
  fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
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
    *error = std::strerror(errno);
    return false;
  }
  if (fd_ < 0) {
    std::string temp = HiddenName(dir_, base_);
    fd_ = mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ < 0) {
      *error = std::strerror(errno);
      return false;
    }
    temp_path_ = temp;
    unnamed_ = false;
  }
  fchmod(fd_, mode);
  if (!ignoring_sigxfsz_) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (!saved_sigxfsz_) saved_sigxfsz_ = std::make_unique<SavedSignal>();
    ignoring_sigxfsz_ = sigaction(SIGXFSZ, &ignore, &saved_sigxfsz_->action) == 0;
  }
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
  if (fsync(fd_) != 0 && errno != EINVAL) return fail(errno);
  if (unnamed_) {
    // A name of its own first, then the rename: linkat cannot replace a file,
    // and rename does so in one step.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    std::string hidden = HiddenName(dir_, base_);
    int tries = 0;
    for (;;) {
      Randomise(hidden);
      if (linkat(AT_FDCWD, self, AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      if (errno != EEXIST || ++tries == 100) return fail(errno);
    }
    temp_path_ = hidden;
    unnamed_ = false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return fail(errno);
  if (rename(temp_path_.c_str(), path_.c_str()) != 0) return fail(errno);
  temp_path_.clear();
  return true;
}

void TargetFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
  temp_path_.clear();
  unnamed_ = false;
}

}  // namespace zor::host
