// How text reaches the terminal: in UTF-8, or in the character set of the
// user's locale when that is another, with "?" for what it lacks.
#pragma once

#include <iconv.h>

#include <string>
#include <unordered_map>

namespace zor::host {

class TextEncoding {
 public:
  // `charset` as Settings::charset names it; "UTF-8" (or "utf8") is UTF-8.
  explicit TextEncoding(const std::string& charset = "UTF-8");
  ~TextEncoding();
  TextEncoding(const TextEncoding&) = delete;
  TextEncoding& operator=(const TextEncoding&) = delete;

  // False where the terminal takes only its locale's narrower set: there
  // are no block characters to draw pixels with.
  bool IsUtf8() const { return utf8_; }
  // Appends `c` in the terminal's character set, "?" where it has none.
  void Append(char32_t c, std::string& out);

 private:
  bool utf8_ = true;
  iconv_t convert_ = reinterpret_cast<iconv_t>(-1);
  std::unordered_map<char32_t, std::string> known_;
};

}  // namespace zor::host
