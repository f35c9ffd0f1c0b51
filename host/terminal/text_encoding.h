// How text reaches the terminal: in UTF-8, or in the character set of the
// user's locale when that is another, with "?" for what it lacks.
#pragma once

#include <memory>
#include <optional>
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
  // The system's converter from UTF-8 to another character set
  // (text_encoding_posix.cpp, text_encoding_windows.cpp).
  class Converter;
  // True for "UTF-8" or "utf8", in any case.
  static bool NamesUtf8(const std::string& charset);
  // `utf8` (one character) in the converter's set; empty where it has none.
  static std::optional<std::string> Convert(Converter& converter, const std::string& utf8);

  bool utf8_ = true;
  std::unique_ptr<Converter> convert_;  // none for UTF-8, or where the set is unknown
  std::unordered_map<char32_t, std::string> known_;
};

}  // namespace zor::host
