/*
 * Turns single characters into the bytes the terminal reads: UTF-8 goes straight out, ASCII is
 * copied, and anything else is converted once through Convert, then served from known_.
 */
#include "host/terminal/text_encoding.h"

#include <cctype>

#include "platform/font/font.h"

namespace zor::host {
namespace {

bool SameIgnoringCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return i == a.size() && b[i] == '\0';
}

}  // namespace

bool TextEncoding::NamesUtf8(const std::string& charset) {
  return SameIgnoringCase(charset, "UTF-8") || SameIgnoringCase(charset, "utf8");
}

void TextEncoding::Append(char32_t c, std::string& out) {
  if (utf8_) {
    platform::AppendUtf8(c, out);
    return;
  }
  if (c < 0x80) {  // every locale's character set keeps ASCII as it is
    out += static_cast<char>(c);
    return;
  }
  auto known = known_.find(c);
  if (known == known_.end()) {
    std::string utf8;
    platform::AppendUtf8(c, utf8);
    std::optional<std::string> bytes;
    if (convert_) bytes = Convert(*convert_, utf8);
    // The "?" is remembered too, so a character that cannot be converted, or one met while
    // convert_ is null, costs one attempt only.
    known = known_.emplace(c, bytes.value_or("?")).first;
  }
  out += known->second;
}

}  // namespace zor::host
