// Text in the locale's character set through iconv.
#include <iconv.h>

#include "host/terminal/text_encoding.h"

namespace zor::host {

class TextEncoding::Converter {
 public:
  explicit Converter(iconv_t convert) : convert_(convert) {}
  ~Converter() { iconv_close(convert_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() const { return convert_; }

 private:
  iconv_t convert_;
};

TextEncoding::TextEncoding(const std::string& charset) {
  utf8_ = NamesUtf8(charset);
  if (utf8_) return;
  iconv_t convert = iconv_open(charset.c_str(), "UTF-8");
  // iconv_open signals failure with -1, not null; convert_ then stays empty and Append writes "?"
  // beyond ASCII.
  if (convert != reinterpret_cast<iconv_t>(-1)) convert_ = std::make_unique<Converter>(convert);
}

// Defined here because unique_ptr needs the complete Converter to delete it.
TextEncoding::~TextEncoding() = default;

std::optional<std::string> TextEncoding::Convert(Converter& converter, const std::string& utf8) {
  char buffer[16];
  std::string from = utf8;
  char* in = from.data();
  std::size_t in_left = from.size();
  char* to = buffer;
  std::size_t to_left = sizeof buffer;
  iconv_t convert = converter.get();
  iconv(convert, nullptr, nullptr, nullptr, nullptr);  // a fresh start
  // The second call, without input, returns a stateful set to its initial state, so the cached
  // bytes can follow any others: a kanji in ISO-2022-JP takes 3 + 2 + 3 = 8 of the 16 bytes. Empty
  // output counts as failure.
  if (iconv(convert, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1) && in_left == 0 &&
      iconv(convert, nullptr, nullptr, &to, &to_left) != static_cast<std::size_t>(-1) && to != buffer) {
    return std::string(buffer, static_cast<std::size_t>(to - buffer));
  }
  return std::nullopt;
}

}  // namespace zor::host
