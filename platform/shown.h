// How a line for standard error shows what it quotes.
#pragma once

#include <string>
#include <string_view>

namespace zor::platform {

// Text as a line on standard error shows it: control characters (C0, DEL,
// C1) and bytes that are not UTF-8 as \xHH, so that no escape sequence in
// a setting, a path or a folder's name reaches the terminal the line goes
// to, and a newline in one cannot make two lines; other text as it is.
// Shown text shows as it is again (a backslash is not escaped), so a line
// made of shown parts may be shown whole once more.
inline std::string Shown(std::string_view value) {
  std::string shown;
  auto escape = [&shown](std::string_view bytes) {
    for (unsigned char byte : bytes) {
      constexpr char kHex[] = "0123456789abcdef";
      shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    }
  };
  for (std::size_t i = 0; i < value.size();) {
    const auto lead = static_cast<unsigned char>(value[i]);
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xc2 && lead <= 0xdf ? 2
                         : lead >= 0xe0 && lead <= 0xef ? 3
                         : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                        : 0;
    bool valid = length != 0 && i + length <= value.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(value[i + k]) & 0xc0) == 0x80;
    }
    if (!valid) {
      escape(value.substr(i, 1));
      ++i;
      continue;
    }
    // C0 and DEL, and C1 (U+0080 to U+009F, C2 80 to C2 9F in UTF-8).
    const bool control = (length == 1 && (lead < 0x20 || lead == 0x7f)) ||
                         (lead == 0xc2 && static_cast<unsigned char>(value[i + 1]) < 0xa0);
    if (control) {
      escape(value.substr(i, length));
    } else {
      shown += value.substr(i, length);
    }
    i += length;
  }
  return shown;
}

}  // namespace zor::platform
