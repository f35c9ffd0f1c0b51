#include "host/web/keys.h"

#include <cstdint>

#include "platform/font/font.h"

namespace zor::host {
namespace {

struct NamedKey {
  std::string_view key;
  platform::KeyPress press;
};

// Keys the browser names rather than types, as the BIOS stores them. The
// extended keys have character 0 and their scan code.
constexpr NamedKey kNamedKeys[] = {
    {"Escape", {27, 0x01}}, {"Enter", {13, 0x1C}},    {"Backspace", {8, 0x0E}}, {"Tab", {9, 0x0F}},
    {"F1", {0, 0x3B}},      {"F2", {0, 0x3C}},        {"F3", {0, 0x3D}},        {"F4", {0, 0x3E}},
    {"F5", {0, 0x3F}},      {"F6", {0, 0x40}},        {"F7", {0, 0x41}},        {"F8", {0, 0x42}},
    {"F9", {0, 0x43}},      {"F10", {0, 0x44}},       {"F11", {0, 0x85}},       {"F12", {0, 0x86}},
    {"ArrowUp", {0, 0x48}}, {"ArrowDown", {0, 0x50}}, {"ArrowLeft", {0, 0x4B}}, {"ArrowRight", {0, 0x4D}},
    {"Home", {0, 0x47}},    {"End", {0, 0x4F}},       {"PageUp", {0, 0x49}},    {"PageDown", {0, 0x51}},
    {"Insert", {0, 0x52}},  {"Delete", {0, 0x53}},
};

struct PhysicalKey {
  std::string_view code;
  uint8_t scan_code;
};

// The scan codes of the keys that type characters, by their place on the
// keyboard (so Ctrl and Alt with a letter work on any layout).
constexpr PhysicalKey kPhysicalKeys[] = {
    {"Digit1", 0x02},        {"Digit2", 0x03},         {"Digit3", 0x04},        {"Digit4", 0x05},
    {"Digit5", 0x06},        {"Digit6", 0x07},         {"Digit7", 0x08},        {"Digit8", 0x09},
    {"Digit9", 0x0A},        {"Digit0", 0x0B},         {"Minus", 0x0C},         {"Equal", 0x0D},
    {"KeyQ", 0x10},          {"KeyW", 0x11},           {"KeyE", 0x12},          {"KeyR", 0x13},
    {"KeyT", 0x14},          {"KeyY", 0x15},           {"KeyU", 0x16},          {"KeyI", 0x17},
    {"KeyO", 0x18},          {"KeyP", 0x19},           {"BracketLeft", 0x1A},   {"BracketRight", 0x1B},
    {"KeyA", 0x1E},          {"KeyS", 0x1F},           {"KeyD", 0x20},          {"KeyF", 0x21},
    {"KeyG", 0x22},          {"KeyH", 0x23},           {"KeyJ", 0x24},          {"KeyK", 0x25},
    {"KeyL", 0x26},          {"Semicolon", 0x27},      {"Quote", 0x28},         {"Backquote", 0x29},
    {"Backslash", 0x2B},     {"KeyZ", 0x2C},           {"KeyX", 0x2D},          {"KeyC", 0x2E},
    {"KeyV", 0x2F},          {"KeyB", 0x30},           {"KeyN", 0x31},          {"KeyM", 0x32},
    {"Comma", 0x33},         {"Period", 0x34},         {"Slash", 0x35},         {"Space", 0x39},
    {"IntlBackslash", 0x56}, {"NumpadMultiply", 0x37}, {"Numpad7", 0x47},       {"Numpad8", 0x48},
    {"Numpad9", 0x49},       {"NumpadSubtract", 0x4A}, {"Numpad4", 0x4B},       {"Numpad5", 0x4C},
    {"Numpad6", 0x4D},       {"NumpadAdd", 0x4E},      {"Numpad1", 0x4F},       {"Numpad2", 0x50},
    {"Numpad3", 0x51},       {"Numpad0", 0x52},        {"NumpadDecimal", 0x53}, {"NumpadDivide", 0x35},
};

uint8_t ScanCode(std::string_view code) {
  for (const PhysicalKey& k : kPhysicalKeys) {
    if (k.code == code) return k.scan_code;
  }
  return 0;
}

// The letter key at `code` ('a'..'z'), or 0 when it is no letter key.
char LetterKey(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
    return static_cast<char>(code[3] - 'A' + 'a');
  }
  return 0;
}

// The one code point that `text` holds in UTF-8, or -1 when it holds none,
// several, or a malformed sequence.
long SingleCodePoint(std::string_view text) {
  if (text.empty()) return -1;
  const auto lead = static_cast<uint8_t>(text[0]);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  if (length == 0 || text.size() != length) return -1;
  long cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (next & 0x3F);
  }
  return cp;
}

}  // namespace

std::optional<platform::KeyPress> BrowserKeyToBios(std::string_view key, std::string_view code,
                                                   KeyModifiers modifiers) {
  for (const NamedKey& named : kNamedKeys) {
    if (named.key == key) return named.press;
  }
  const long cp = SingleCodePoint(key);
  if (cp < 0) return std::nullopt;  // a key that types nothing: Shift, CapsLock, "Dead", ...
  const uint8_t scan_code = ScanCode(code);

  // Ctrl and Alt together are AltGr on many layouts: the character it types.
  if (modifiers.ctrl && !modifiers.alt) {
    // Ctrl with a letter is its control code, 1 for A to 26 for Z; the
    // letter the layout types, else the letter key's own.
    char letter = 0;
    if (cp >= 'a' && cp <= 'z') letter = static_cast<char>(cp);
    if (cp >= 'A' && cp <= 'Z') letter = static_cast<char>(cp - 'A' + 'a');
    if (letter == 0) letter = LetterKey(code);
    if (letter == 0) return std::nullopt;
    return platform::KeyPress{static_cast<uint8_t>(letter - 'a' + 1), scan_code};
  }
  if (modifiers.alt && !modifiers.ctrl) {
    // Alt with a letter is an extended key: 0 and the letter's scan code.
    if (LetterKey(code) == 0) return std::nullopt;
    return platform::KeyPress{0, scan_code};
  }
  const int byte = platform::UnicodeToCp437(static_cast<char32_t>(cp));
  if (byte <= 0) return std::nullopt;
  return platform::KeyPress{static_cast<uint8_t>(byte), scan_code};
}

}  // namespace zor::host
