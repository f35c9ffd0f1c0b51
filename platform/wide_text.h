// Text between the program's UTF-8 and Windows' UTF-16, for the Windows
// halves alone: names, settings and lines as Windows gives and takes them.
// Ill-formed input becomes U+FFFD, never a shorter string.
#pragma once

#include <string>
#include <string_view>

namespace zor::platform {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view utf16);

}  // namespace zor::platform
