// The locale's character set on Windows: the hosts there write UTF-16 to
// the console and the window, so text is kept in UTF-8 until then.
#include <cstdlib>
#include <string>

namespace zor::host {

std::string LocaleCharset() { return "UTF-8"; }

// One variable of the environment, "" when unset.
std::string EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace zor::host
