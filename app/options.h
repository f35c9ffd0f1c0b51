// The command line. The demo itself takes no arguments; --help and --version
// are answered before any host opens, and anything else is refused.
#pragma once

#include <cstdio>
#include <optional>

namespace zor {

// The program's version, "X.Y.Z".
const char* Version();

// Called at the start of main(), and takes the arguments in order. At
// --help, -h or --version, writes the usage or "zor X.Y.Z" to `out` and
// returns the exit code (0, or 1 when the text could not be written); at
// any other argument writes one line naming it to `err` and returns 2. With
// no arguments returns nothing and the demo runs.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace zor
