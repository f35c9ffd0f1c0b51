// The item and number rules of the palette file. They are kept exact to the
// byte, since they decide what the loader makes of irregular files.
#include "palette/reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

namespace zor {

namespace {

constexpr int kNul = 0x00;
constexpr int kLf = 0x0A;
constexpr int kCr = 0x0D;
constexpr int kSpace = 0x20;
constexpr int kQuote = 0x22;
constexpr int kComma = 0x2C;
constexpr int kEnd = PaletteReader::kEnd;

// Caps a written power of ten; far beyond any double, far below overflow.
constexpr long kMaxPower = 100000;

void Collect(std::string& text, int byte) {
  if (text.size() >= kMaxItemBytes) throw PaletteFault{kOutOfStringSpace};
  text.push_back(static_cast<char>(byte));
}

// The item's first byte, past leading spaces; error 62 at the end of the file.
int FirstByte(PaletteReader& reader) {
  int byte = reader.Get();
  while (byte == kSpace) {
    reader.SkipRepeats();
    byte = reader.Get();
  }
  if (byte == kEnd) throw PaletteFault{kInputPastEnd};
  return byte;
}

// After a CR that ends an item, an LF directly behind it is part of the line end.
void TakeLineFeed(PaletteReader& reader) {
  if (reader.Get() != kLf) reader.PutBack();
}

// A CR met while collecting an unquoted item: directly behind one or more
// LFs it is dropped and the item goes on (false); otherwise it ends the
// item, with an LF directly behind it taken along (true).
bool EndsAtCr(PaletteReader& reader, bool& after_lf) {
  if (after_lf) {
    after_lf = false;
    return false;
  }
  TakeLineFeed(reader);
  return true;
}

// Behind a closing quote or a number's ending space: spaces, then one comma
// or one line end; any other byte is left for the next item.
void TakeSeparator(PaletteReader& reader) {
  int byte = reader.Get();
  while (byte == kSpace) byte = reader.Get();
  if (byte == kEnd || byte == kComma) return;
  if (byte == kCr) {
    TakeLineFeed(reader);
    return;
  }
  reader.PutBack();
}

// The collected text without leading spaces, tabs and LFs; then either the
// text inside a leading quote, or the text without trailing spaces.
std::string Trimmed(const std::string& text) {
  const std::size_t start = text.find_first_not_of(" \t\n");
  if (start == std::string::npos) return {};
  if (text[start] == '"') {
    const std::size_t close = text.find('"', start + 1);
    return text.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
  }
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "!" and "#" go with any number; "%" only with a whole number written
// without "." or power that fits 16 bits; "&" only with a whole number.
void CheckTypeMark(std::string_view rest, double value, bool whole) {
  if (rest.empty()) return;
  if (rest[0] == '%' && !(whole && value >= -32768.0 && value <= 32767.0)) {
    throw PaletteFault{kTypeMismatch,
                       "is not a number: \"%\" may follow only a whole number from -32768 to 32767"};
  }
  if (rest[0] == '&' && !whole)
    throw PaletteFault{kTypeMismatch, "is not a number: \"&\" may follow only a whole number"};
}

// The digits after "&": "H" hexadecimal, "O" or anything else octal. Up to
// 32 bits (more wrap around); with the upper 16 bits clear, the lower 16 are
// a signed 16-bit number.
double ParseBased(std::string_view text) {
  unsigned base = 8;
  std::size_t pos = 0;
  if (!text.empty() && (text[0] == 'H' || text[0] == 'h')) {
    base = 16;
    pos = 1;
  } else if (!text.empty() && (text[0] == 'O' || text[0] == 'o')) {
    pos = 1;
  }
  uint32_t digits = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = DigitValue(text[pos]);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) break;
    digits = digits * base + static_cast<unsigned>(digit);
  }
  const double value =
      (digits >> 16) == 0 ? static_cast<int16_t>(digits) : static_cast<double>(static_cast<int32_t>(digits));
  CheckTypeMark(text.substr(pos), value, true);
  return value;
}

// The double nearest the decimal `form` (-?digits.digits e -?digits, all
// well formed); nothing when its magnitude lies beyond double precision
// either way: too large, or too small to be anything but zero (a subnormal
// value is kept). By std::from_chars where the library has it for double;
// elsewhere (the page's older library) by strtod, which the program's
// locale, never changed from "C", lets read "." as the decimal point.
std::optional<double> DecimalValue(const std::string& form) {
  double value = 0.0;
#if defined(__cpp_lib_to_chars)
  const std::from_chars_result result = std::from_chars(form.data(), form.data() + form.size(), value);
  if (result.ec == std::errc::result_out_of_range) return std::nullopt;
#else
  errno = 0;
  value = std::strtod(form.c_str(), nullptr);
  if (errno == ERANGE && (std::isinf(value) || value == 0.0)) return std::nullopt;
#endif
  return value;
}

// sign? digits with one "."? ((E|D) sign? digits)?, with blanks ignored
// anywhere in it.
double ParseDecimal(std::string_view text) {
  std::size_t pos = 0;
  const auto skip_blanks = [&] {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
  };
  const auto next_is = [&](std::string_view chars) {
    skip_blanks();
    return pos < text.size() && chars.find(text[pos]) != std::string_view::npos;
  };

  bool negative = false;
  if (next_is("+-")) negative = text[pos++] == '-';
  std::string mantissa;
  bool point = false;
  int integer_digits = 0;          // before the point, leading zeros aside
  int leading_fraction_zeros = 0;  // after the point, before any other digit
  bool nonzero_seen = false;
  while (next_is("0123456789.")) {
    const char c = text[pos++];
    if (c == '.') {
      if (point) {
        --pos;
        break;
      }
      point = true;
    } else if (c != '0' || nonzero_seen) {
      nonzero_seen = true;
      if (!point) ++integer_digits;
    } else if (point) {
      ++leading_fraction_zeros;
    }
    mantissa.push_back(c);
  }
  bool power_written = false;
  long power = 0;
  if (next_is("EeDd")) {
    power_written = true;
    ++pos;
    bool negative_power = false;
    if (next_is("+-")) negative_power = text[pos++] == '-';
    while (next_is("0123456789")) power = std::min(power * 10 + (text[pos++] - '0'), kMaxPower);
    if (negative_power) power = -power;
  }
  skip_blanks();

  double value = 0.0;
  if (mantissa.find_first_of("0123456789") != std::string::npos) {
    const std::string form = (negative ? "-" : "") + mantissa + "e" + std::to_string(power);
    const std::optional<double> exact = DecimalValue(form);
    if (exact) {
      value = *exact;
    } else {
      // Out of range one way or the other: the magnitude's decimal order
      // tells overflow from a value too small to hold, which is zero.
      const long order = power + (integer_digits > 0 ? integer_digits : -leading_fraction_zeros);
      if (order > 0) throw PaletteFault{kOverflow, "is too large for any number"};
      value = negative ? -0.0 : 0.0;
    }
  }
  CheckTypeMark(text.substr(pos), value, !point && !power_written);
  return value;
}

// The position of the first byte in data[from, to) that is not `byte`, or
// `to`; compared eight bytes at a time.
std::size_t SkipRun(const uint8_t* data, std::size_t from, std::size_t to, uint8_t byte) {
  const uint64_t pattern = 0x0101010101010101ull * byte;
  while (from + sizeof(uint64_t) <= to) {
    uint64_t word = 0;
    std::memcpy(&word, data + from, sizeof word);
    if (word != pattern) break;
    from += sizeof word;
  }
  while (from < to && data[from] == byte) ++from;
  return from;
}

}  // namespace

void PaletteReader::SkipRepeats() {
  if (can_put_back_ && position_ > 0) {
    const std::size_t from = position_;
    position_ = SkipRun(buffer_.data(), position_, length_, buffer_[position_ - 1]);
    // Each LF of a run ends a line of its own.
    if (last_ == kLf) line_ += static_cast<int>(position_ - from);
  }
}

int PaletteReader::Get() {
  can_put_back_ = false;
  if (ended_) return kEnd;
  if (position_ == length_) {
    length_ = source_.Fill(buffer_);
    position_ = 0;
    if (length_ == 0) {
      ended_ = true;
      return kEnd;
    }
  }
  const uint8_t byte = buffer_[position_++];
  if (byte == 0x1A) {
    ended_ = true;
    return kEnd;
  }
  line_before_ = line_;
  last_before_ = last_;
  if (byte == kCr || (byte == kLf && last_ != kCr)) ++line_;
  last_ = byte;
  // A run of NULs reads exactly like one NUL under every rule (none is ever
  // collected, and each ends what one ends), so the rest of a run in the
  // buffer is passed over here: a file of nothing but NULs then costs no
  // more than its reads. A put-back still finds a NUL before the position.
  if (byte == kNul) position_ = SkipRun(buffer_.data(), position_, length_, kNul);
  can_put_back_ = true;
  return byte;
}

void PaletteReader::PutBack() {
  if (!can_put_back_) return;
  --position_;
  line_ = line_before_;
  last_ = last_before_;
  can_put_back_ = false;
}

std::string ReadTextItem(PaletteReader& reader) {
  int byte = FirstByte(reader);
  std::string text;
  if (byte == kQuote) {
    Collect(text, byte);
    for (byte = reader.Get(); byte != kEnd; byte = reader.Get()) {
      if (byte == kQuote) {
        TakeSeparator(reader);
        break;
      }
      if (byte != kNul) Collect(text, byte);
    }
    return Trimmed(text);
  }
  // An LF neither ends the item nor joins it, and takes a CR directly
  // behind it along.
  bool after_lf = false;
  for (; byte != kEnd; byte = reader.Get()) {
    if (byte == kComma) break;
    if (byte == kLf) {
      after_lf = true;
      reader.SkipRepeats();
      continue;
    }
    if (byte == kCr) {
      if (EndsAtCr(reader, after_lf)) break;
      continue;
    }
    after_lf = false;
    if (byte != kNul) Collect(text, byte);
  }
  return Trimmed(text);
}

int16_t ReadNumberItem(PaletteReader& reader, std::string* collected) {
  int byte = FirstByte(reader);
  std::string text;
  // LFs are collected (the conversion skips them); a CR directly behind
  // them is dropped and does not end the item.
  bool after_lf = false;
  for (; byte != kEnd; byte = reader.Get()) {
    if (byte == kSpace) {
      TakeSeparator(reader);
      break;
    }
    if (byte == kComma) break;
    if (byte == kCr) {
      if (EndsAtCr(reader, after_lf)) break;
      continue;
    }
    after_lf = byte == kLf;
    if (byte != kNul) Collect(text, byte);
  }
  if (collected != nullptr) *collected = text;
  return RoundHalfEven(ParseNumber(text));
}

double ParseNumber(const std::string& text) {
  const std::size_t start = text.find_first_not_of(" \t\n");
  if (start == std::string::npos) return 0.0;
  const std::string_view looked_at = std::string_view(text).substr(start, kMaxNumberChars);
  if (looked_at[0] == '&') return ParseBased(looked_at.substr(1));
  return ParseDecimal(looked_at);
}

int16_t RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double fraction = value - floor;  // exact
  double rounded = floor;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0)) rounded = floor + 1.0;
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) {
    throw PaletteFault{kOverflow, "is outside -32768 to 32767"};
  }
  return static_cast<int16_t>(rounded);
}

std::array<std::string, 3> SplitEntry(std::string entry) {
  std::array<std::string, 3> texts;
  for (int k = 0; k < 2; ++k) {
    const std::size_t space = entry.find(' ');
    const std::size_t length = space == std::string::npos ? 0 : space + 1;
    texts[k] = entry.substr(0, length);
    entry.erase(0, length);
  }
  texts[2] = std::move(entry);
  return texts;
}

int ScaleComponent(int16_t component) {
  // c * 63 / 255 rounded: never a tie for a whole c, so floor((126c + 255) / 510).
  const int numerator = 126 * component + 255;
  return numerator >= 0 ? numerator / 510 : -((-numerator + 509) / 510);
}

}  // namespace zor
