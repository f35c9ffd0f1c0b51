// The run-time errors: every code the program raises and its message in the
// fatal report, in one table.
#pragma once

#include "platform/files.h"

namespace zor {

// The codes, named as the report words them.
enum ErrorCode : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kInputPastEnd = 62,
  kBadFileName = 64,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccess = 75,
  kPathNotFound = 76,
};

struct ErrorText {
  ErrorCode code;
  const char* message;
};

inline constexpr ErrorText kErrorTable[] = {
    {kIllegalFunctionCall, "Illegal function call"},
    {kOverflow, "Overflow"},
    {kOutOfMemory, "Out of memory"},
    {kTypeMismatch, "Type mismatch"},
    {kOutOfStringSpace, "Out of string space"},
    {kFileNotFound, "File not found"},
    {kDeviceIoError, "Device I/O error"},
    {kInputPastEnd, "Input past end of file"},
    {kBadFileName, "Bad file name"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kPathFileAccess, "Path/File access error"},
    {kPathNotFound, "Path not found"},
};

// The message of an error code, or "Unprintable error" for one the table lacks.
const char* ErrorMessage(int code);

// The run-time error a failed file service stands for; 0 for kNone.
int ErrorCodeOf(platform::FileError error);

}  // namespace zor
