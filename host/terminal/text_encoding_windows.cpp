// Text on Windows: the console host sets the console to UTF-8 output, and
// the settings name no other character set there, so no converter is made;
// one named all the same gets "?" for everything beyond ASCII.
#include "host/terminal/text_encoding.h"

namespace zor::host {

class TextEncoding::Converter {};

TextEncoding::TextEncoding(const std::string& charset) { utf8_ = NamesUtf8(charset); }

TextEncoding::~TextEncoding() = default;

std::optional<std::string> TextEncoding::Convert(Converter&, const std::string&) { return std::nullopt; }

}  // namespace zor::host
