// The command line: --help and --version, answered before any host opens,
// and an option for each setting, which takes the place of its variable in
// the environment. The demo itself takes no arguments.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "host/settings/settings.h"

namespace zor {

// The program's version, "X.Y.Z".
const char* Version();

// Called at the start of main(), and takes the arguments in order, GNU
// style: "--fps 35" or "--fps=35", "--" ending the options. At --help, -h or
// --version, writes the usage or "zor X.Y.Z" to `out` and returns the exit
// code (0, or 1 when the text could not be written). An option for a
// setting puts its value in `raw`, named after the option, for
// host::ParseSettings to check; --palette FILE, or one argument ending in
// .pal, sets `palette`: the file the demo reads as its zor.pal. At an
// unknown option, a missing or empty value or a second argument, writes
// one line naming it to `err` and returns 2. Otherwise returns nothing and
// the demo runs.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
                                     host::RawSettings* raw, std::string* palette);

}  // namespace zor
