// The settings on Windows: the hosts there write UTF-16 to the console and
// the window, so text is kept in UTF-8 until then; the environment is read
// in its wide form, so that a name in any script reaches the program whole
// (the C runtime's getenv would give it in the ANSI code page).
#include <windows.h>

#include <string>

#include "host/settings/settings.h"
#include "platform/wide_text.h"

namespace zor::host {

std::string LocaleCharset() { return "UTF-8"; }

// The Windows console shows text only: the picture there is half blocks.
std::string GraphicsRefusal(GraphicsChoice choice) {
  if (choice == GraphicsChoice::kAuto || choice == GraphicsChoice::kBlocks) return "";
  return " cannot be shown in the Windows console, which draws half blocks (known here: auto, blocks)";
}

// One variable of the environment, "" when unset.
std::string EnvironmentVariable(const char* name) {
  const std::wstring wide_name = platform::Wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD n =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return "";
    if (n < value.size()) {
      value.resize(n);
      return platform::Utf8(value);
    }
    value.resize(n);  // the size it needs, its end included
  }
}

}  // namespace zor::host
