// A console shows bytes in its own code page (437 or 850, say): UTF-8 would
// come out as other letters there, so text for a console goes as UTF-16.
#include <windows.h>
// After windows.h, which it needs.
#include <io.h>

#include <string>

#include "platform/error_text.h"
#include "platform/wide_text.h"

namespace zor::platform {

void WriteErrorText(std::FILE* out, std::string_view text) {
  std::fflush(out);
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    const std::wstring wide = Wide(text);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

}  // namespace zor::platform
