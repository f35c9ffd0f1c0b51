// The recording's file on Windows: a hidden file beside the target, marked
// for deletion as soon as it is made, so that the system removes it when its
// handle closes, however the process ends (killed included). Windows has no
// unnamed files; this is its way to a file a killed run never leaves. Once
// complete, the mark is cleared and the file renamed into the target's
// place through its own handle (an older file there stays whole until
// then).
#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>

#include <string>

#include "host/capture/target_file.h"

namespace zor::host {
namespace {

std::wstring Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
  wide.resize(wide.size() - 1);
  return wide;
}

// The system's words for an error, without the line end.
std::string Reason(DWORD code) {
  char text[256] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                 text, sizeof text, nullptr);
  std::string reason(text, n);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason.empty() ? "error " + std::to_string(code) : reason;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Marks the open file to be deleted as its handle closes, or clears the mark.
bool MarkForDeletion(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Renames the open file to `path`, replacing a file there if `replace`.
bool RenameOpenFile(HANDLE file, const std::wstring& path, bool replace) {
  const std::size_t bytes = sizeof(FILE_RENAME_INFO) + path.size() * sizeof(wchar_t);
  std::string buffer(bytes, '\0');
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  path.copy(rename->FileName, path.size());
  return SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(bytes)) != 0;
}

// The full path of `path`, which a rename by handle needs.
std::wstring FullPath(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(written);
  return full;
}

}  // namespace

TargetFile::TargetFile() = default;

TargetFile::~TargetFile() { Discard(); }

bool TargetFile::Open(const std::string& path, std::string* error) {
  Discard();
  path_ = path;
  const std::size_t slash = path.find_last_of("/\\");
  dir_ = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  base_ = slash == std::string::npos ? path : path.substr(slash + 1);

  // Only a regular file, or a name not yet taken, is recorded to.
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *error = "not a regular file";
    return false;
  }
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    HANDLE target = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    const bool disk = target != INVALID_HANDLE_VALUE && GetFileType(target) == FILE_TYPE_DISK;
    if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
    if (!disk) {
      *error = "not a regular file";
      return false;
    }
  }
  return OpenFile(error);
}

bool TargetFile::OpenInFolder(const std::string& folder, std::string* error) {
  Discard();
  dir_ = folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder : folder + "\\";
  base_ = "zor.png";  // what the hidden name starts with
  path_.clear();
  return OpenFile(error);
}

bool TargetFile::OpenFile(std::string* error) {
  for (unsigned tries = 0;; ++tries) {
    const std::string temp = dir_ + "." + base_.substr(0, 200) + "." + std::to_string(GetCurrentProcessId()) +
                             "-" + std::to_string(GetTickCount64() % 1000000 + tries);
    HANDLE file = CreateFileW(Wide(temp).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS && tries < 100) continue;
      *error = Reason(code);
      return false;
    }
    // From here on the system removes it with its handle, whatever ends the run.
    if (!MarkForDeletion(file, true)) {
      const DWORD code = GetLastError();
      CloseHandle(file);
      DeleteFileW(Wide(temp).c_str());
      *error = Reason(code);
      return false;
    }
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (fd_ < 0) {
      CloseHandle(file);  // which deletes it
      *error = "no free file handle";
      return false;
    }
    temp_path_ = temp;
    unnamed_ = false;
    synced_ = false;
    return true;
  }
}

bool TargetFile::Write(const void* bytes, std::size_t count, std::string* error) {
  const auto* at = static_cast<const char*>(bytes);
  while (count > 0) {
    const DWORD part = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    DWORD done = 0;
    if (!WriteFile(HandleOf(fd_), at, part, &done, nullptr) || done == 0) {
      *error = Reason(GetLastError());
      return false;
    }
    at += done;
    count -= done;
  }
  return true;
}

bool TargetFile::WriteAt(uint64_t offset, const void* bytes, std::size_t count, std::string* error) {
  const auto* at = static_cast<const char*>(bytes);
  while (count > 0) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD part = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    DWORD done = 0;
    if (!WriteFile(HandleOf(fd_), at, part, &done, &where) || done == 0) {
      *error = Reason(GetLastError());
      return false;
    }
    at += done;
    offset += done;
    count -= done;
  }
  // The next Write appends again.
  LARGE_INTEGER zero{};
  SetFilePointerEx(HandleOf(fd_), zero, nullptr, FILE_END);
  return true;
}

bool TargetFile::ReadAt(uint64_t offset, void* bytes, std::size_t count, std::string* error) {
  auto* at = static_cast<char*>(bytes);
  while (count > 0) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD part = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    DWORD done = 0;
    if (!ReadFile(HandleOf(fd_), at, part, &done, &where) || done == 0) {
      *error = Reason(GetLastError());
      return false;
    }
    at += done;
    offset += done;
    count -= done;
  }
  // The next Write appends again.
  LARGE_INTEGER zero{};
  SetFilePointerEx(HandleOf(fd_), zero, nullptr, FILE_END);
  return true;
}

bool TargetFile::Commit(std::string* error) {
  auto fail = [&](DWORD code) {
    *error = Reason(code);
    Discard();
    return false;
  };
  if (fd_ < 0) return fail(ERROR_INVALID_HANDLE);
  const HANDLE file = HandleOf(fd_);
  // On the disk before it takes the target's place.
  if (!FlushFileBuffers(file)) return fail(GetLastError());
  // Kept from here on, under the target's name, seen like any other file.
  if (!MarkForDeletion(file, false)) return fail(GetLastError());
  if (!RenameOpenFile(file, FullPath(path_), true)) {
    const DWORD code = GetLastError();
    MarkForDeletion(file, true);
    return fail(code);
  }
  temp_path_.clear();
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
  }
  const int fd = fd_;
  fd_ = -1;
  if (_close(fd) != 0) {
    *error = Reason(ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

bool TargetFile::CommitAs(const std::string& name, bool* taken, std::string* error) {
  *taken = false;
  auto fail = [&](DWORD code) {
    *error = Reason(code);
    Discard();
    return false;
  };
  if (fd_ < 0) return fail(ERROR_INVALID_HANDLE);
  const HANDLE file = HandleOf(fd_);
  if (!synced_ && !FlushFileBuffers(file)) return fail(GetLastError());
  synced_ = true;
  if (!MarkForDeletion(file, false)) return fail(GetLastError());
  if (!RenameOpenFile(file, FullPath(dir_ + name), false)) {
    const DWORD code = GetLastError();
    MarkForDeletion(file, true);
    if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) return fail(code);
    *taken = true;
    *error = Reason(code);
    return false;
  }
  temp_path_.clear();
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
  }
  const int fd = fd_;
  fd_ = -1;
  if (_close(fd) != 0) {
    *error = Reason(ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

void TargetFile::Discard() {
  // Still marked for deletion: closing removes it.
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  temp_path_.clear();
  unnamed_ = false;
}

}  // namespace zor::host
