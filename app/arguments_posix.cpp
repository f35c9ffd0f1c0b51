// The command line and start folder on a POSIX system: bytes as they come.
#include <unistd.h>

#include <climits>

#include "app/arguments.h"

namespace zor {

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

std::string StartFolder() {
  char start[PATH_MAX];
  return getcwd(start, sizeof start) != nullptr ? start : "";
}

}  // namespace zor
