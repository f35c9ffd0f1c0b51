/*
 * Maps a failed file service to a run-time error code, and an error code to the words of the fatal
 * report.
 */
#include "run/errors.h"

namespace zor {

const char* ErrorMessage(int code) {
  // The codes have gaps (14, then 53), so the table is searched, not indexed; 0 is not in it and
  // gives the fallback.
  for (const ErrorText& e : kErrorTable) {
    if (e.code == code) return e.message;
  }
  return "Unprintable error";
}

int ErrorCodeOf(platform::FileError error) {
  using platform::FileError;
  switch (error) {
    case FileError::kNone:
      return 0;
    case FileError::kFileNotFound:
      return kFileNotFound;
    case FileError::kPathNotFound:
      return kPathNotFound;
    case FileError::kPathFileAccess:
      return kPathFileAccess;
    case FileError::kDeviceUnavailable:
      return kDeviceUnavailable;
    case FileError::kBadFileName:
      return kBadFileName;
    case FileError::kOutOfMemory:
      return kOutOfMemory;
    case FileError::kDeviceIoError:
      return kDeviceIoError;
    case FileError::kPermissionDenied:
      return kPermissionDenied;
    case FileError::kDiskNotReady:
      return kDiskNotReady;
    case FileError::kDiskMediaError:
      return kDiskMediaError;
  }
  // Reached only by a value no case names, which then counts as a device fault.
  return kDeviceIoError;
}

}  // namespace zor
