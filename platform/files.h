// DOS file services on the host file system: open by name, read, close, with
// host failures sorted into the few outcomes a DOS file service reports.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>

namespace zor::platform {

// The host system calls behind the file services; tests replace them to
// inject faults.
class SystemFiles {
 public:
  virtual ~SystemFiles() = default;
  // Each returns what the POSIX call returns, with the system's error set on
  // failure: errno, or on Windows the thread's last error.
  virtual int Open(const char* path, int flags);
  virtual long Read(int fd, void* buffer, std::size_t size);
  virtual int Close(int fd);
};

// Why a file service failed; the run turns each into its run-time error code.
enum class FileError {
  kNone,
  kFileNotFound,
  kPathNotFound,
  kPathFileAccess,
  kDeviceUnavailable,
  kBadFileName,
  kOutOfMemory,
  kDeviceIoError,
  kPermissionDenied,  // a sharing or lock conflict
  kDiskNotReady,
  kDiskMediaError,
};

// Outcome of a file operation.
struct FileResult {
  int handle = -1;
  FileError error = FileError::kNone;
};

struct ReadResult {
  std::size_t bytes = 0;  // 0 at the end of the file
  FileError error = FileError::kNone;
};

class DosFiles {
 public:
  static constexpr int kMaxOpen = 4;

  // `directory` is the PC's current directory, where relative names are
  // looked up; empty for the process's own.
  explicit DosFiles(SystemFiles& system, std::string directory = {})
      : system_(system), directory_(std::move(directory)) {}
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // Opens `name` for reading. A name the DOS rules refuse is kBadFileName, a
  // device name kDeviceUnavailable; host failures map as: missing file
  // kFileNotFound, missing directory on the path kPathNotFound (a symbolic
  // link loop counts as missing), access refused or a directory in the
  // file's place kPathFileAccess, a pipe or device in its place
  // kDeviceUnavailable (a file of procfs, sysfs and the like too), no free
  // handle kFileNotFound, no memory kOutOfMemory, I/O fault kDeviceIoError,
  // name too long kBadFileName. When the exact name is missing, a name that
  // differs only in letter case is used.
  FileResult Open(const std::string& name);
  // Reads up to `size` bytes; EIO is kDeviceIoError, other refusals kPathFileAccess.
  ReadResult Read(int handle, void* buffer, std::size_t size);
  // Why the last Open or Read that failed did, in the host's words, naming
  // the file and its folder ("there is no zor.pal in /home/ada"); empty
  // when none has failed.
  const std::string& LastFailure() const { return last_failure_; }
  // The PC's current directory as a host path.
  std::string CurrentDirectory() const;
  void Close(int handle);
  void CloseAll();
  int OpenCount() const;

 private:
  FileResult OpenHostFile(const std::string& name);

  SystemFiles& system_;
  std::string directory_;
  std::array<int, kMaxOpen> fds_{-1, -1, -1, -1};
  std::array<std::string, kMaxOpen> paths_;
  std::string last_failure_;
};

// The DOS name rules: kNone when `name` is a valid path, else kBadFileName
// or kDeviceUnavailable; kDeviceUnavailable too for a relative name when the
// current directory cannot be read (it has been removed). `directory` is the
// current directory a relative name climbs from; empty for the process's own.
FileError CheckDosName(const std::string& name, const std::string& directory = {});

}  // namespace zor::platform
