// Browser key events against the pairs a PC keyboard puts in the BIOS buffer.
#include "host/web/keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace zor::host {
namespace {

using platform::KeyPress;

struct KeyCase {
  std::string_view key;
  std::string_view code;
  KeyModifiers modifiers;
  std::optional<KeyPress> expected;
};

constexpr KeyModifiers kNone{};
constexpr KeyModifiers kCtrl{.ctrl = true};
constexpr KeyModifiers kAlt{.alt = true};
constexpr KeyModifiers kShift{.shift = true};
constexpr KeyModifiers kAltGr{.ctrl = true, .alt = true};

const KeyCase kCases[] = {
    // Keys with a character of their own.
    {"Escape", "Escape", kNone, KeyPress{27, 0x01}},
    {"Escape", "Escape", kShift, KeyPress{27, 0x01}},
    {"Enter", "NumpadEnter", kNone, KeyPress{13, 0x1C}},
    {"Backspace", "Backspace", kNone, KeyPress{8, 0x0E}},
    {"Tab", "Tab", kNone, KeyPress{9, 0x0F}},
    {"Tab", "Tab", kShift, KeyPress{0, 0x0F}},
    // Extended keys by the name the browser gives, wherever the key is.
    {"F1", "F1", kNone, KeyPress{0, 0x3B}},
    {"F12", "F12", kNone, KeyPress{0, 0x86}},
    {"ArrowRight", "Numpad6", kNone, KeyPress{0, 0x4D}},
    {"Delete", "Delete", kNone, KeyPress{0, 0x53}},
    // Printable characters in code page 437, with the key's scan code.
    {"a", "KeyA", kNone, KeyPress{'a', 0x1E}},
    {"A", "KeyA", kShift, KeyPress{'A', 0x1E}},
    {" ", "Space", kNone, KeyPress{' ', 0x39}},
    {"7", "Numpad7", kNone, KeyPress{'7', 0x47}},
    {"\xC3\xA9", "Digit2", kNone, KeyPress{0x82, 0x03}},  // é on a French layout
    {"\xC3\x9F", "Minus", kNone, KeyPress{0xE1, 0x0C}},   // ß
    {"@", "KeyQ", kAltGr, KeyPress{'@', 0x10}},           // AltGr+Q on a German layout
    {"\xE2\x82\xAC", "KeyE", kAltGr, std::nullopt},       // € has no code page 437 byte
    // Ctrl with a letter: its control code; the letter the layout types.
    {"a", "KeyA", kCtrl, KeyPress{1, 0x1E}},
    {"c", "KeyC", kCtrl, KeyPress{3, 0x2E}},
    {"Z", "KeyZ", KeyModifiers{.ctrl = true, .shift = true}, KeyPress{26, 0x2C}},
    {"a", "KeyQ", kCtrl, KeyPress{1, 0x10}},         // French layout
    {"\xD1\x84", "KeyA", kCtrl, KeyPress{1, 0x1E}},  // Cyrillic: the key's own letter
    {"1", "Digit1", kCtrl, std::nullopt},
    // Alt with a letter: an extended key.
    {"x", "KeyX", kAlt, KeyPress{0, 0x2D}},
    {"1", "Digit1", kAlt, std::nullopt},
    // Keys that type nothing.
    {"Shift", "ShiftLeft", kShift, std::nullopt},
    {"Dead", "BracketLeft", kNone, std::nullopt},
    {"Unidentified", "", kNone, std::nullopt},
    {"", "", kNone, std::nullopt},
    {"\xC3", "KeyA", kNone, std::nullopt},  // a cut UTF-8 sequence
};

TEST(BrowserKeyToBios, MapsEachKeyAsThePcKeyboardDoes) {
  for (const KeyCase& c : kCases) {
    EXPECT_EQ(BrowserKeyToBios(c.key, c.code, c.modifiers), c.expected)
        << "key \"" << c.key << "\" code " << c.code << " ctrl " << c.modifiers.ctrl << " alt "
        << c.modifiers.alt;
  }
}

}  // namespace
}  // namespace zor::host
