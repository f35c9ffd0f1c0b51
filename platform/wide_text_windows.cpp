/*
 * Both directions call the Windows converter twice: once without a buffer to learn the length,
 * then to fill a string of exactly that size.
 */
#include <windows.h>

#include "platform/wide_text.h"

namespace zor::platform {

std::wstring Wide(std::string_view utf8) {
  // The converter treats a length of zero as an error.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // Given an explicit size, the count includes no terminator: "é", two bytes, gives 1.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

std::string Utf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  // CP_UTF8 requires the last two arguments to be null.
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), n, nullptr, nullptr);
  return text;
}

}  // namespace zor::platform
