// The program's command line and start folder as UTF-8, whatever the
// system hands over: POSIX's bytes as they are, Windows' UTF-16 converted.
#pragma once

#include <string>
#include <vector>

namespace zor {

// The arguments, the program's own name first. On Windows they come from
// the wide command line, so that a name in any script survives; `argv`
// (the C runtime's, in the ANSI code page) is then not used.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The folder the program was started in, "" when the system does not say.
std::string StartFolder();

}  // namespace zor
