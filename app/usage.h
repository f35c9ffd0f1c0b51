// What `zor --help` prints, in each system's own terms (its folders, its
// shells), and the arguments that ask for it.
#pragma once

#include <string_view>

namespace zor {

const char* UsageText();

// --help and -h; on Windows /? too, as its own programs take it.
bool AsksForHelp(std::string_view arg);

}  // namespace zor
