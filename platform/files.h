// DOS file services on the host file system: open by name, read, close, with
// host failures mapped onto the run-time error codes the demo reports.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace zor::platform {

// The host system calls behind the file services; tests replace them to
// inject faults.
class SystemFiles {
 public:
  virtual ~SystemFiles() = default;
  // Each returns what the POSIX call returns, with errno set on failure.
  virtual int Open(const char* path, int flags);
  virtual long Read(int fd, void* buffer, std::size_t size);
  virtual int Close(int fd);
};

// Outcome of a file operation: the run-time error code (53, 76, ...) or 0.
struct FileResult {
  int handle = -1;
  int error = 0;
};

struct ReadResult {
  std::size_t bytes = 0;  // 0 at the end of the file
  int error = 0;
};

class DosFiles {
 public:
  static constexpr int kMaxOpen = 4;

  explicit DosFiles(SystemFiles& system) : system_(system) {}
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // Opens `name` for reading. A name the DOS rules refuse is 64, a device
  // name 68; host failures map as: missing file 53, missing directory on
  // the path 76 (a symbolic link loop counts as missing), access refused or
  // a directory in the file's place 75, a pipe or device in its place 68 (a
  // file of procfs, sysfs and the like too), no free handle 53, no memory 7, I/O fault 57, name too long 64. When the
  // exact name is missing, a name that differs only in letter case is used.
  FileResult Open(const std::string& name);
  // Reads up to `size` bytes; EIO is 57, other refusals 75.
  ReadResult Read(int handle, void* buffer, std::size_t size);
  void Close(int handle);
  void CloseAll();
  int OpenCount() const;

 private:
  SystemFiles& system_;
  std::array<int, kMaxOpen> fds_{-1, -1, -1, -1};
};

// The DOS name rules: 0 when `name` is a valid path, else 64 or 68; 76 for a
// relative name when the current directory has been removed.
int CheckDosName(const std::string& name);

}  // namespace zor::platform
