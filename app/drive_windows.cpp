// On Windows zor is unpacked from its zip, its zor.pal beside it, and never
// installed under a prefix: no own path to judge an install by.
#include "app/drive.h"

namespace zor {

std::string OwnPath() { return ""; }

}  // namespace zor
