// What the file services need from the host system beyond SystemFiles: one
// half of each for POSIX and for Windows.
#pragma once

#include "platform/files.h"

namespace zor::platform {

// How many directories deep the current directory lies below its root, for
// the ".." rule of a relative name; kNone, or the error a relative name
// meets when the current directory cannot be read.
FileError CurrentDirectoryDepth(int& depth);

}  // namespace zor::platform
