// The file services on Windows. Its error codes are DOS's own, so a failure
// maps onto the run-time errors as the DOS file service's would.
#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>

#include <string>

#include "platform/files.h"
#include "platform/files_system.h"

namespace zor::platform {
namespace {

using enum FileError;

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr,
                        nullptr);
  return text;
}

// The name as a Windows path: slashes become backslashes.
std::string HostPath(const std::string& name) {
  std::string path = name;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// A fault of the disk itself, while opening or reading; kNone for any other error.
FileError DiskFault(DWORD error) {
  switch (error) {
    case ERROR_NOT_READY:
      return kDiskNotReady;
    case ERROR_NOT_DOS_DISK:
    case ERROR_WRONG_DISK:
      return kDiskMediaError;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kPermissionDenied;
    case ERROR_BAD_UNIT:
      return kDeviceUnavailable;
    case ERROR_WRITE_PROTECT:
    case ERROR_BAD_COMMAND:
    case ERROR_CRC:
    case ERROR_BAD_LENGTH:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return kDeviceIoError;
    default:
      return kNone;
  }
}

FileError OpenError(DWORD error) {
  if (FileError fault = DiskFault(error); fault != kNone) return fault;
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return kPathNotFound;
    case ERROR_ACCESS_DENIED:  // a directory in the file's place, too
      return kPathFileAccess;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kOutOfMemory;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return kBadFileName;
    default:  // ERROR_FILE_NOT_FOUND, ERROR_TOO_MANY_OPEN_FILES and everything else
      return kFileNotFound;
  }
}

}  // namespace

int SystemFiles::Open(const char* path, int /*flags*/) {
  // Shared for reading only: a file another program is writing is a sharing
  // conflict, as under DOS.
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  // Only a file on a disk is read; a console, a pipe or another device is
  // what DOS reaches only by device name.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    SetLastError(ERROR_BAD_UNIT);
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
  }
  return fd;
}

long SystemFiles::Read(int fd, void* buffer, std::size_t size) {
  const intptr_t handle = _get_osfhandle(fd);
  if (handle == -1) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  DWORD done = 0;
  const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(reinterpret_cast<HANDLE>(handle), buffer, wanted, &done, nullptr)) return -1;
  return static_cast<long>(done);
}

int SystemFiles::Close(int fd) { return _close(fd); }

FileError CurrentDirectoryDepth(int& depth) {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring cwd(n, L'\0');
  if (n == 0 || GetCurrentDirectoryW(n, cwd.data()) + 1 != n) return kDeviceUnavailable;
  cwd.resize(n - 1);
  // Below the root: "C:\" or "\\server\share\".
  std::size_t root = 3;
  if (cwd.rfind(L"\\\\", 0) == 0) {
    root = cwd.find(L'\\', cwd.find(L'\\', 2) + 1);
    root = root == std::wstring::npos ? cwd.size() : root + 1;
  }
  depth = 0;
  for (std::size_t i = root; i < cwd.size(); ++i) {
    if (cwd[i] == L'\\' && i + 1 < cwd.size()) ++depth;
  }
  if (cwd.size() > root) ++depth;
  return kNone;
}

std::string DosFiles::CurrentDirectory() const {
  if (!directory_.empty()) return directory_;
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring cwd(n, L'\0');
  if (n == 0 || GetCurrentDirectoryW(n, cwd.data()) + 1 != n) return "";
  cwd.resize(n - 1);
  return Narrow(cwd);
}

FileResult DosFiles::Open(const std::string& name) {
  if (FileError refused = CheckDosName(name); refused != kNone) {
    last_failure_ = OpenFailure(refused, 0, name, CurrentDirectory());
    return {-1, refused};
  }
  int slot = 0;
  while (slot < kMaxOpen && fds_[slot] >= 0) ++slot;
  if (slot == kMaxOpen) {
    last_failure_ = Placed(name, CurrentDirectory()) + " can't be opened: too many open files";
    return {-1, kFileNotFound};  // no free handle
  }

  // Windows' own names are without regard to letter case, as DOS's are.
  // A relative name is taken in the PC's folder when it has one of its own.
  std::string path = HostPath(name);
  const bool relative = !path.empty() && path.front() != '\\' && !(path.size() >= 2 && path[1] == ':');
  if (!directory_.empty() && relative) path = directory_ + "\\" + path;
  const int fd = system_.Open(path.c_str(), 0);
  if (fd < 0) {
    const DWORD error = GetLastError();
    const std::string placed = Placed(name, CurrentDirectory());
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (error == ERROR_FILE_NOT_FOUND) {
      last_failure_ = "there is no " + placed;
    } else if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      last_failure_ = placed + " is a folder, not a file";
    } else {
      last_failure_ = placed + " can't be opened: Windows error " + std::to_string(error);
    }
    return {-1, OpenError(error)};
  }
  fds_[slot] = fd;
  paths_[slot] = name;
  return {slot, kNone};
}

ReadResult DosFiles::Read(int handle, void* buffer, std::size_t size) {
  if (handle < 0 || handle >= kMaxOpen || fds_[handle] < 0) return {0, kPathFileAccess};
  const long n = system_.Read(fds_[handle], buffer, size);
  if (n >= 0) return {static_cast<std::size_t>(n), kNone};
  const DWORD error = GetLastError();
  if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return {0, kNone};
  const FileError fault = DiskFault(error);
  last_failure_ =
      Placed(paths_[handle], CurrentDirectory()) + " can't be read: Windows error " + std::to_string(error);
  return {0, fault != kNone ? fault : kPathFileAccess};
}

}  // namespace zor::platform
