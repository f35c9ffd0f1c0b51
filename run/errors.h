// The run-time errors: every code the program raises and its message in the
// fatal report, in one table, and every place that raises one.
#pragma once

#include <cstdint>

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

// Where a fatal error was raised, shown in the report as SSSS:OOOO.
struct ErrorSite {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

// Each place in the program that raises an error, with its own fixed value:
// the display services' segment, then the palette loader's statements (a
// failure is reported at the statement that was running).
inline constexpr uint16_t kDisplaySegment = 0x1A37;
inline constexpr ErrorSite kSiteEnterGraphics{kDisplaySegment, 0x0012};
inline constexpr ErrorSite kSiteCapture{kDisplaySegment, 0x00C4};
inline constexpr ErrorSite kSiteBlit{kDisplaySegment, 0x0158};
inline constexpr uint16_t kPaletteSegment = 0x1C5A;
inline constexpr ErrorSite kSitePaletteOpen{kPaletteSegment, 0x0027};
inline constexpr ErrorSite kSitePaletteHeader{kPaletteSegment, 0x004B};
inline constexpr ErrorSite kSitePaletteVersion{kPaletteSegment, 0x0086};
inline constexpr ErrorSite kSitePaletteCount{kPaletteSegment, 0x009C};
inline constexpr ErrorSite kSitePaletteEntry{kPaletteSegment, 0x00C9};
inline constexpr ErrorSite kSitePaletteRed{kPaletteSegment, 0x0112};
inline constexpr ErrorSite kSitePaletteGreen{kPaletteSegment, 0x0151};
inline constexpr ErrorSite kSitePaletteBlue{kPaletteSegment, 0x0184};
inline constexpr ErrorSite kSiteTextToNumber{kPaletteSegment, 0x0232};
inline constexpr ErrorSite kSiteRoundToInteger{kPaletteSegment, 0x0261};

// The message of an error code, or "Unprintable error" for one the table lacks.
const char* ErrorMessage(int code);

// The run-time error a failed file service stands for; 0 for kNone.
int ErrorCodeOf(platform::FileError error);

}  // namespace zor
