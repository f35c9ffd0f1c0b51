#include "host/terminal/text_encoding.h"

#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <cstdlib>
#include <string_view>

#include "platform/font/font.h"

namespace zor::host {
namespace {}  // namespace

TextEncoding::TextEncoding(const std::string& charset) {
  utf8_ = strcasecmp(charset.c_str(), "UTF-8") == 0 || strcasecmp(charset.c_str(), "utf8") == 0;
  if (!utf8_) convert_ = iconv_open(charset.c_str(), "UTF-8");
}

TextEncoding::~TextEncoding() {
  if (convert_ != reinterpret_cast<iconv_t>(-1)) iconv_close(convert_);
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
    std::string bytes = "?";
    if (convert_ != reinterpret_cast<iconv_t>(-1)) {
      char buffer[16];
      char* in = utf8.data();
      std::size_t in_left = utf8.size();
      char* to = buffer;
      std::size_t to_left = sizeof buffer;
      iconv(convert_, nullptr, nullptr, nullptr, nullptr);  // a fresh start
      if (iconv(convert_, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1) && in_left == 0 &&
          iconv(convert_, nullptr, nullptr, &to, &to_left) != static_cast<std::size_t>(-1) && to != buffer) {
        bytes.assign(buffer, static_cast<std::size_t>(to - buffer));
      }
    }
    known = known_.emplace(c, bytes).first;
  }
  out += known->second;
}

}  // namespace zor::host
