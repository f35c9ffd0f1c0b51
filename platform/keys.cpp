#include "platform/keys.h"

namespace zor::platform {
namespace {

using enum PcKey;

// The keys of a US keyboard for the characters 20h-60h (the small letters
// and { | } share the keys of the capitals and [ \ ]).
// clang-format off
constexpr PcKey kUsKeys[0x41] = {
    kSpace, k1, kApostrophe, k3,         k4,     k5,         k7,            kApostrophe,  //  !"#$%&'
    k9,     k0, k8,          kEquals,    kComma, kMinus,     kPeriod,       kSlash,       // ()*+,-./
    k0,     k1, k2,          k3,         k4,     k5,         k6,            k7,           // 01234567
    k8,     k9, kSemicolon,  kSemicolon, kComma, kEquals,    kPeriod,       kSlash,       // 89:;<=>?
    k2,     kA, kB,          kC,         kD,     kE,         kF,            kG,           // @ABCDEFG
    kH,     kI, kJ,          kK,         kL,     kM,         kN,            kO,           // HIJKLMNO
    kP,     kQ, kR,          kS,         kT,     kU,         kV,            kW,           // PQRSTUVW
    kX,     kY, kZ,          kLeftBracket, kBackslash, kRightBracket, k6,   kMinus,       // XYZ[\]^_
    kGrave,                                                                               // `
};
// clang-format on

// Control codes other than Ctrl with a letter, and the keys that send them.
constexpr KeyPress kControlCodeKeys[] = {
    {0x0D, ScanCode(kEnter)},         // Enter
    {0x0A, ScanCode(kEnter)},         // Ctrl+Enter
    {0x09, ScanCode(kTab)},           // Tab
    {0x08, ScanCode(kBackspace)},     // Backspace (rather than Ctrl+H)
    {0x1B, ScanCode(kEsc)},           // Esc
    {0x1C, ScanCode(kBackslash)},     // Ctrl+Backslash
    {0x1D, ScanCode(kRightBracket)},  // Ctrl+]
    {0x1E, ScanCode(k6)},             // Ctrl+^
    {0x1F, ScanCode(kMinus)},         // Ctrl+_
};

}  // namespace

PcKey FunctionKey(int n) {
  if (n >= 1 && n <= 10) return static_cast<PcKey>(ScanCode(kF1) + n - 1);
  if (n == 11) return kF11;
  if (n == 12) return kF12;
  return kNone;
}

PcKey LetterKey(char32_t letter) {
  const bool is_letter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
  return is_letter ? UsKeyOf(static_cast<uint8_t>(letter)) : kNone;
}

PcKey UsKeyOf(uint8_t c) {
  if (c < 0x20 || c > 0x7E) return kNone;
  if (c == '~') return kGrave;
  if (c >= 0x61) c -= 0x20;  // a-z { | } on the keys of A-Z [ \ ]
  return kUsKeys[c - 0x20];
}

KeyPress ExtendedKey(PcKey key) {
  // The enhanced keyboard's F11 and F12 came after the BIOS had used the
  // codes that follow F10, so it reports them apart.
  if (key == kF11) return {0, 0x85};
  if (key == kF12) return {0, 0x86};
  return {0, ScanCode(key)};
}

std::optional<KeyPress> LayoutFreeKey(PcKey key, bool shift) {
  switch (key) {
    case kEsc:
      return CharacterKey(0x1B, key);
    case kEnter:
      return CharacterKey(0x0D, key);
    case kBackspace:
      return CharacterKey(0x08, key);
    case kTab:
      return shift ? ExtendedKey(key) : CharacterKey(0x09, key);
    case kF1:
    case kF2:
    case kF3:
    case kF4:
    case kF5:
    case kF6:
    case kF7:
    case kF8:
    case kF9:
    case kF10:
    case kF11:
    case kF12:
    case kHome:
    case kUp:
    case kPageUp:
    case kLeft:
    case kRight:
    case kEnd:
    case kDown:
    case kPageDown:
    case kInsert:
    case kDelete:
      return ExtendedKey(key);
    default:
      return std::nullopt;
  }
}

std::optional<KeyPress> ControlCodeKey(uint8_t code) {
  if (code == 0x7F) code = 0x08;  // Backspace, as most terminals send it
  for (const KeyPress& key : kControlCodeKeys) {
    if (key.character == code) return key;
  }
  // Ctrl with a letter: the letter's code less 40h, on the letter's key
  // (Ctrl+C is 3 on the C key).
  if (code >= 0x01 && code <= 0x1A) return CharacterKey(code, LetterKey(U'A' + code - 1));
  return std::nullopt;
}

std::optional<char32_t> Utf8Decoder::Feed(uint8_t byte) {
  taken_ = true;
  if (needed_ != 0) {
    if ((byte & 0xC0) != 0x80) {
      needed_ = 0;
      taken_ = false;
      return kMalformed;
    }
    code_point_ = (code_point_ << 6) | (byte & 0x3F);
    if (--needed_ != 0) return std::nullopt;
    const bool surrogate = code_point_ >= 0xD800 && code_point_ <= 0xDFFF;
    if (code_point_ < min_ || surrogate || code_point_ > 0x10FFFF) return kMalformed;
    return code_point_;
  }
  if (byte < 0x80) return byte;
  if (byte >= 0xC2 && byte <= 0xDF) {
    needed_ = 1, min_ = 0x80, code_point_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    needed_ = 2, min_ = 0x800, code_point_ = byte & 0x0F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    needed_ = 3, min_ = 0x10000, code_point_ = byte & 0x07;
  } else {
    return kMalformed;  // a continuation byte, C0h, C1h or F5h and above
  }
  return std::nullopt;
}

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  Utf8Decoder decoder;
  for (std::size_t i = 0; i < text.size();) {
    const std::optional<char32_t> c = decoder.Feed(static_cast<uint8_t>(text[i]));
    if (decoder.Taken()) ++i;
    if (c) out.push_back(*c);
  }
  if (decoder.Pending()) out.push_back(Utf8Decoder::kMalformed);
  return out;
}

}  // namespace zor::platform
