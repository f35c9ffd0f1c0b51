// The target file in the web page, whose files are the module's own, in
// its memory: the run is the only one writing there, and nothing outlives
// the page, so a hidden name beside the target, renamed once the file is
// complete, is all it takes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/capture/target_file.h"

namespace zor::host {
namespace {

// An error's text, from errno's value `code`.
std::string Reason(int code) { return std::strerror(code); }

}  // namespace

TargetFile::TargetFile() = default;

TargetFile::~TargetFile() { Discard(); }

// Splits the path at its last slash and keeps it whole in path_ for the rename in Commit:
// "shots/a.png" gives dir_ "shots/" and base_ "a.png", while "a.png" leaves dir_ empty, so the
// hidden name lands in the current folder.
bool TargetFile::Open(const std::string& path, std::string* error) {
  Discard();
  path_ = path;
  const std::size_t slash = path.find_last_of('/');
  dir_ = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  base_ = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat target {};
  if (base_.empty() || base_ == "." || base_ == "..") {
    *error = "not a regular file";
    return false;
  }
  // lstat looks at a link itself, not at what it points to, so even a dangling link passes here
  // and is later replaced by the rename. Of the errors, only ENOENT, a free name, lets the run go
  // on.
  if (lstat(path.c_str(), &target) == 0) {
    if (!S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode)) {
      *error = "not a regular file";
      return false;
    }
  } else if (errno != ENOENT) {
    *error = Reason(errno);
    return false;
  }
  return OpenFile(error);
}

bool TargetFile::OpenInFolder(const std::string& folder, std::string* error) {
  Discard();
  dir_ = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  base_ = "zor.png";  // what the hidden name starts with
  path_.clear();
  struct stat where {};
  // An empty dir_ stands for the current folder, but stat fails on an empty path, hence the ".".
  if (stat(dir_.empty() ? "." : dir_.c_str(), &where) != 0) {
    *error = Reason(errno);
    return false;
  }
  if (!S_ISDIR(where.st_mode)) {
    *error = Reason(ENOTDIR);
    return false;
  }
  return OpenFile(error);
}

bool TargetFile::OpenFile(std::string* error) {
  // O_EXCL refuses a name already there, so the number counts up until one is free: for
  // "shots/a.png" first "shots/.a.png.0", then "shots/.a.png.1", giving up after 100.
  for (int tries = 0;; ++tries) {
    temp_path_ = dir_ + "." + base_ + "." + std::to_string(tries);
    fd_ = open(temp_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, create_mode_);
    if (fd_ >= 0) return true;
    const int code = errno;
    // Forgotten before Discard runs, which would otherwise unlink a file this object did not make.
    temp_path_.clear();
    if (code != EEXIST || tries == 100) {
      *error = Reason(code);
      Discard();
      return false;
    }
  }
}

bool TargetFile::Write(const void* bytes, std::size_t count, std::string* error) {
  const auto* at = static_cast<const char*>(bytes);
  // A write may take fewer bytes than asked, so the rest is offered again; a count of zero
  // succeeds at once.
  while (count > 0) {
    const ssize_t n = write(fd_, at, count);
    if (n < 0) {
      *error = Reason(errno);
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
    // pwrite leaves the file position alone, so the next Write still continues where the last one
    // ended.
    const ssize_t n = pwrite(fd_, at, count, static_cast<off_t>(offset));
    if (n < 0) {
      *error = Reason(errno);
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
    // Zero means the end of the file came before `count` bytes; taken as progress, it would loop
    // forever.
    if (n <= 0) {
      *error = n < 0 ? Reason(errno) : "the file is shorter than written";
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
    *error = Reason(code);
    Discard();
    return false;
  };
  if (fd_ < 0) return fail(EBADF);
  // fd_ is emptied before the close, so that Discard, run by fail, does not close the same
  // descriptor twice. temp_path_ is still set then, so the hidden file is removed.
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) return fail(errno);
  if (rename(temp_path_.c_str(), path_.c_str()) != 0) return fail(errno);
  // The hidden name is gone after the rename, so Discard must find nothing to unlink.
  temp_path_.clear();
  Discard();
  return true;
}

bool TargetFile::CommitAs(const std::string& name, bool* taken, std::string* error) {
  *taken = false;
  auto fail = [&](int code) {
    *error = Reason(code);
    Discard();
    return false;
  };
  if (fd_ < 0) return fail(EBADF);
  // Nothing else makes files here meanwhile: a name free now is free at the
  // rename.
  const std::string target = dir_ + name;
  struct stat there {};
  // rename would silently replace a file of that name, so it is looked for first. This return
  // skips Discard: fd_ and temp_path_ stay as they are for a call with another name.
  if (lstat(target.c_str(), &there) == 0) {
    *taken = true;
    *error = Reason(EEXIST);
    return false;
  }
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) return fail(errno);
  if (rename(temp_path_.c_str(), target.c_str()) != 0) return fail(errno);
  temp_path_.clear();
  Discard();
  return true;
}

// Each field is reset once dealt with, so a repeated call, or one with nothing open, does nothing
// more.
void TargetFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
  temp_path_.clear();
  dir_fd_ = cleanup_entry_ = -1;  // no folder held, no fatal-signal list here
  unnamed_ = synced_ = false;
}

}  // namespace zor::host
