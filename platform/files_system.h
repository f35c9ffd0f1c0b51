// What the file services need from the host system beyond SystemFiles: one
// half of each for POSIX and for Windows.
#pragma once

#include <string>

#include "platform/files.h"

namespace zor::platform {

// How many directories deep the current directory lies below its root, for
// the ".." rule of a relative name; kNone, or the error a relative name
// meets when the current directory cannot be read.
FileError CurrentDirectoryDepth(int& depth);

// "zor.pal in /home/ada": the last part of the host path `path` and the
// folder it is in, `directory` standing for the current one.
std::string Placed(const std::string& path, const std::string& directory);

// Why opening `path` failed with `error`, in a user's words; `host_error` is
// the host's errno, 0 when the DOS rules or the file's kind refused it.
std::string OpenFailure(FileError error, int host_error, const std::string& path,
                        const std::string& directory);

}  // namespace zor::platform
