#include "host/terminal/text_encoding.h"

#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <cstdlib>
#include <string_view>

#include "platform/font/font.h"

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
