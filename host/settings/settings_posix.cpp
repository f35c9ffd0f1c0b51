// The environment and the locale's character set on POSIX systems, as the C
// library names them.
#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/settings/settings.h"

namespace zor::host {
namespace {

bool NamesUtf8(std::string_view name) {
  for (std::size_t i = 0; i + 4 <= name.size(); ++i) {
    if (strncasecmp(name.data() + i, "utf-8", 5) == 0 || strncasecmp(name.data() + i, "utf8", 4) == 0)
      return true;
  }
  return false;
}

// The locale the environment names for character types, as setlocale reads it.
std::string NamedLocale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

}  // namespace

// A terminal may show any of them: the start-up query finds out.
std::string GraphicsRefusal(GraphicsChoice) { return ""; }

std::string EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The named locale's character set; the program's own locale is left as it was.
std::string LocaleCharset() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  std::string charset;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    charset = nl_langinfo(CODESET);
  } else {
    charset = NamesUtf8(NamedLocale()) ? "UTF-8" : "ANSI_X3.4-1968";
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return charset;
}

}  // namespace zor::host
