// The PC keyboard: its keys by name, the (character, scan code) pairs the
// BIOS stores for them, and UTF-8 text decoded for the keys that type a
// character. Each host maps its own key events onto these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace zor::platform {

// The keys, by their scan code (set 1, as the BIOS reports it). The keypad
// shares its codes with the cursor block it doubles as.
enum class PcKey : uint8_t {
  kNone = 0x00,
  kEsc = 0x01,
  k1 = 0x02,
  k2 = 0x03,
  k3 = 0x04,
  k4 = 0x05,
  k5 = 0x06,
  k6 = 0x07,
  k7 = 0x08,
  k8 = 0x09,
  k9 = 0x0A,
  k0 = 0x0B,
  kMinus = 0x0C,
  kEquals = 0x0D,
  kBackspace = 0x0E,
  kTab = 0x0F,
  kQ = 0x10,
  kW = 0x11,
  kE = 0x12,
  kR = 0x13,
  kT = 0x14,
  kY = 0x15,
  kU = 0x16,
  kI = 0x17,
  kO = 0x18,
  kP = 0x19,
  kLeftBracket = 0x1A,
  kRightBracket = 0x1B,
  kEnter = 0x1C,
  kA = 0x1E,
  kS = 0x1F,
  kD = 0x20,
  kF = 0x21,
  kG = 0x22,
  kH = 0x23,
  kJ = 0x24,
  kK = 0x25,
  kL = 0x26,
  kSemicolon = 0x27,
  kApostrophe = 0x28,
  kGrave = 0x29,
  kBackslash = 0x2B,
  kZ = 0x2C,
  kX = 0x2D,
  kC = 0x2E,
  kV = 0x2F,
  kB = 0x30,
  kN = 0x31,
  kM = 0x32,
  kComma = 0x33,
  kPeriod = 0x34,
  kSlash = 0x35,
  kKeypadMultiply = 0x37,
  kSpace = 0x39,
  kF1 = 0x3B,
  kF2 = 0x3C,
  kF3 = 0x3D,
  kF4 = 0x3E,
  kF5 = 0x3F,
  kF6 = 0x40,
  kF7 = 0x41,
  kF8 = 0x42,
  kF9 = 0x43,
  kF10 = 0x44,
  kHome = 0x47,
  kUp = 0x48,
  kPageUp = 0x49,
  kKeypadMinus = 0x4A,
  kLeft = 0x4B,
  kKeypad5 = 0x4C,
  kRight = 0x4D,
  kKeypadPlus = 0x4E,
  kEnd = 0x4F,
  kDown = 0x50,
  kPageDown = 0x51,
  kInsert = 0x52,
  kDelete = 0x53,
  kIntlBackslash = 0x56,  // the key beside left Shift on 102-key keyboards
  kF11 = 0x57,
  kF12 = 0x58,
  kKeypad7 = kHome,
  kKeypad8 = kUp,
  kKeypad9 = kPageUp,
  kKeypad4 = kLeft,
  kKeypad6 = kRight,
  kKeypad1 = kEnd,
  kKeypad2 = kDown,
  kKeypad3 = kPageDown,
  kKeypad0 = kInsert,
  kKeypadPeriod = kDelete,
  kKeypadEnter = kEnter,
  kKeypadDivide = kSlash,
};

constexpr uint8_t ScanCode(PcKey key) { return static_cast<uint8_t>(key); }

// The F1 ... F10 key for n = 1 ... 10, F11 and F12 for 11 and 12; kNone otherwise.
PcKey FunctionKey(int n);
// The key of a letter 'a'..'z' or 'A'..'Z' (where a US keyboard has it); kNone otherwise.
PcKey LetterKey(char32_t letter);
// The key that types the printable ASCII character `c` (20h-7Eh) on a US
// keyboard, Shift or not; kNone for other bytes.
PcKey UsKeyOf(uint8_t c);

// The pair of a key that types a character, as the BIOS stores it.
constexpr KeyPress CharacterKey(uint8_t character, PcKey key) { return {character, ScanCode(key)}; }
// The pair of an extended key (character 0): function, cursor and editing
// keys, Alt with a letter. F11 and F12 have the codes the BIOS gives them
// (85h, 86h), not their scan codes.
KeyPress ExtendedKey(PcKey key);
// The pair of a key whose meaning no layout changes: Esc, Enter, Backspace
// and Tab (Shift+Tab is extended), F1-F12 and the cursor and editing keys;
// empty for any other key.
std::optional<KeyPress> LayoutFreeKey(PcKey key, bool shift);
// The pair a control code 01h-1Fh (or DEL, 7Fh) stands for when a terminal
// sends it: Ctrl with a letter, Enter (0Dh; 0Ah is Ctrl+Enter), Tab,
// Backspace (08h and 7Fh), Esc, and Ctrl with \ ] ^ _ . Empty for 00h.
std::optional<KeyPress> ControlCodeKey(uint8_t code);

// Decodes UTF-8 a byte at a time, as it arrives.
class Utf8Decoder {
 public:
  // Stands for a malformed sequence: a stray continuation byte, a lead byte
  // no character starts with, an overlong form, a surrogate, beyond U+10FFFF.
  static constexpr char32_t kMalformed = 0xFFFD;

  // Takes the next byte: the character once it is complete, kMalformed for
  // a malformed sequence, nothing while one is unfinished. A byte that
  // breaks off an unfinished sequence gives kMalformed and is not taken
  // (Taken() is false): feed it again.
  std::optional<char32_t> Feed(uint8_t byte);
  bool Taken() const { return taken_; }
  // True while a sequence is unfinished.
  bool Pending() const { return needed_ != 0; }
  // Drops an unfinished sequence.
  void Reset() { needed_ = 0; }

 private:
  char32_t code_point_ = 0;
  char32_t min_ = 0;
  int needed_ = 0;
  bool taken_ = true;
};

// All the characters of `text`, kMalformed for each malformed sequence (a
// cut one at the end too).
std::u32string DecodeUtf8(std::string_view text);

}  // namespace zor::platform
