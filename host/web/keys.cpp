#include "host/web/keys.h"

#include <cstdint>
#include <string>

#include "platform/font/font.h"
#include "platform/keys.h"

namespace zor::host {
namespace {

using platform::PcKey;

struct BrowserKey {
  std::string_view name;
  PcKey key;
};

// Keys the browser names rather than types, by their `key` value.
constexpr BrowserKey kNamedKeys[] = {
    {"Escape", PcKey::kEsc},
    {"Enter", PcKey::kEnter},
    {"Backspace", PcKey::kBackspace},
    {"Tab", PcKey::kTab},
    {"F1", PcKey::kF1},
    {"F2", PcKey::kF2},
    {"F3", PcKey::kF3},
    {"F4", PcKey::kF4},
    {"F5", PcKey::kF5},
    {"F6", PcKey::kF6},
    {"F7", PcKey::kF7},
    {"F8", PcKey::kF8},
    {"F9", PcKey::kF9},
    {"F10", PcKey::kF10},
    {"F11", PcKey::kF11},
    {"F12", PcKey::kF12},
    {"ArrowUp", PcKey::kUp},
    {"ArrowDown", PcKey::kDown},
    {"ArrowLeft", PcKey::kLeft},
    {"ArrowRight", PcKey::kRight},
    {"Home", PcKey::kHome},
    {"End", PcKey::kEnd},
    {"PageUp", PcKey::kPageUp},
    {"PageDown", PcKey::kPageDown},
    {"Insert", PcKey::kInsert},
    {"Delete", PcKey::kDelete},
};

// The keys that type characters, by their place on the keyboard (the
// `code` value), so that Ctrl and Alt with a letter work on any layout.
// The letters are found by name.
constexpr BrowserKey kPhysicalKeys[] = {
    {"Digit1", PcKey::k1},
    {"Digit2", PcKey::k2},
    {"Digit3", PcKey::k3},
    {"Digit4", PcKey::k4},
    {"Digit5", PcKey::k5},
    {"Digit6", PcKey::k6},
    {"Digit7", PcKey::k7},
    {"Digit8", PcKey::k8},
    {"Digit9", PcKey::k9},
    {"Digit0", PcKey::k0},
    {"Minus", PcKey::kMinus},
    {"Equal", PcKey::kEquals},
    {"BracketLeft", PcKey::kLeftBracket},
    {"BracketRight", PcKey::kRightBracket},
    {"Semicolon", PcKey::kSemicolon},
    {"Quote", PcKey::kApostrophe},
    {"Backquote", PcKey::kGrave},
    {"Backslash", PcKey::kBackslash},
    {"Comma", PcKey::kComma},
    {"Period", PcKey::kPeriod},
    {"Slash", PcKey::kSlash},
    {"Space", PcKey::kSpace},
    {"IntlBackslash", PcKey::kIntlBackslash},
    {"NumpadMultiply", PcKey::kKeypadMultiply},
    {"Numpad7", PcKey::kKeypad7},
    {"Numpad8", PcKey::kKeypad8},
    {"Numpad9", PcKey::kKeypad9},
    {"NumpadSubtract", PcKey::kKeypadMinus},
    {"Numpad4", PcKey::kKeypad4},
    {"Numpad5", PcKey::kKeypad5},
    {"Numpad6", PcKey::kKeypad6},
    {"NumpadAdd", PcKey::kKeypadPlus},
    {"Numpad1", PcKey::kKeypad1},
    {"Numpad2", PcKey::kKeypad2},
    {"Numpad3", PcKey::kKeypad3},
    {"Numpad0", PcKey::kKeypad0},
    {"NumpadDecimal", PcKey::kKeypadPeriod},
    {"NumpadDivide", PcKey::kKeypadDivide},
};

template <std::size_t N>
PcKey Find(const BrowserKey (&table)[N], std::string_view name) {
  for (const BrowserKey& k : table) {
    if (k.name == name) return k.key;
  }
  return PcKey::kNone;
}

// The letter key at `code` ("KeyA" ... "KeyZ"): its letter 'a'..'z', or 0.
char LetterAt(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
    return static_cast<char>(code[3] - 'A' + 'a');
  }
  return 0;
}

PcKey KeyAt(std::string_view code) {
  if (char letter = LetterAt(code)) return platform::LetterKey(static_cast<char32_t>(letter));
  return Find(kPhysicalKeys, code);
}

}  // namespace

std::optional<platform::KeyPress> BrowserKeyToBios(std::string_view key, std::string_view code,
                                                   KeyModifiers modifiers) {
  if (PcKey named = Find(kNamedKeys, key); named != PcKey::kNone) {
    return platform::LayoutFreeKey(named, modifiers.shift);
  }
  const std::u32string text = platform::DecodeUtf8(key);
  // A key that types nothing (Shift, CapsLock, "Dead", ...) or not one whole character.
  if (text.size() != 1 || text[0] == platform::Utf8Decoder::kMalformed) return std::nullopt;
  const char32_t c = text[0];
  const PcKey at = KeyAt(code);

  // Ctrl and Alt together are AltGr on many layouts: the character it types.
  if (modifiers.ctrl && !modifiers.alt) {
    // Ctrl with a letter is its control code, 1 for A to 26 for Z; the
    // letter the layout types, else the letter key's own.
    char letter = 0;
    if (c >= 'a' && c <= 'z') letter = static_cast<char>(c);
    if (c >= 'A' && c <= 'Z') letter = static_cast<char>(c - 'A' + 'a');
    if (letter == 0) letter = LetterAt(code);
    if (letter == 0) return std::nullopt;
    return platform::CharacterKey(static_cast<uint8_t>(letter - 'a' + 1), at);
  }
  if (modifiers.alt && !modifiers.ctrl) {
    // Alt with a letter is an extended key: 0 and the letter's scan code.
    if (LetterAt(code) == 0) return std::nullopt;
    return platform::ExtendedKey(at);
  }
  const int byte = platform::UnicodeToCp437(c);
  if (byte <= 0) return std::nullopt;
  return platform::CharacterKey(static_cast<uint8_t>(byte), at);
}

}  // namespace zor::host
