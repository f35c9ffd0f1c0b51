// The locale's character set on Windows: the hosts there write UTF-16 to
// the console and the window, so text is kept in UTF-8 until then.
#include <string>

namespace zor::host {

std::string LocaleCharset() { return "UTF-8"; }

}  // namespace zor::host
