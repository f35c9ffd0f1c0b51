// The Win32 window's key messages against the pairs a PC keyboard puts in
// the BIOS buffer.
#include "host/window_common/win32_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace zor::host {
namespace {

using platform::KeyPress;
using Kind = KeyAction::Kind;

// The modifier flags keep whatever Win32KeyDown starts with; Shift, Ctrl, Alt and NumLock below
// turn them on one at a time.
Win32KeyDown Down(uint8_t scan, uint16_t vk, bool extended = false) {
  Win32KeyDown down;
  down.scan = scan;
  down.virtual_key = vk;
  down.extended = extended;
  return down;
}
// These wrappers take the press by value and hand back the changed copy through the comma
// operator, so they nest: Ctrl(Alt(Down(0x3F, 0x74))) has both flags set.
Win32KeyDown Shift(Win32KeyDown d) { return d.shift = true, d; }
Win32KeyDown Ctrl(Win32KeyDown d) { return d.ctrl = true, d; }
Win32KeyDown Alt(Win32KeyDown d) { return d.alt = true, d; }
Win32KeyDown NumLock(Win32KeyDown d) { return d.num_lock = true, d; }

// A character of 0 marks an extended key, which only its scan code tells apart: F1 is {0, 0x3B}.
KeyAction Key(uint8_t character, uint8_t scan) { return {Kind::kKey, {character, scan}}; }

TEST(Win32Keys, PressesGiveTheirBiosKeysOrTheWindowsOwnActions) {
  struct Case {
    const char* what;
    Win32KeyDown down;
    KeyAction expected;
  };
  // An expected {} is a default KeyAction, which stands for no key and no window action. Keypad 6
  // shows why scan codes alone don't decide: both presses have scan 0x4D, but virtual key 0x27
  // gives Right and 0x66 waits for its character.
  const Case cases[] = {
      {"Esc", Down(0x01, 0x1B), Key(27, 0x01)},
      {"Enter", Down(0x1C, 0x0D), Key(13, 0x1C)},
      {"keypad Enter, with the E0 prefix", Down(0x1C, 0x0D, true), Key(13, 0x1C)},
      {"Shift+Tab", Shift(Down(0x0F, 0x09)), Key(0, 0x0F)},
      {"F1", Down(0x3B, 0x70), Key(0, 0x3B)},
      {"F12 has the BIOS's own code", Down(0x58, 0x7B), Key(0, 0x86)},
      {"Right arrow of the cursor block", Down(0x4D, 0x27, true), Key(0, 0x4D)},
      {"keypad 6 without Num Lock is Right", Down(0x4D, 0x27), Key(0, 0x4D)},
      {"keypad 6 with Num Lock types", NumLock(Down(0x4D, 0x66)), {}},
      {"Ctrl+C is the control code", Ctrl(Down(0x2E, 'C')), Key(3, 0x2E)},
      {"Alt+X is an extended key", Alt(Down(0x2D, 'X')), Key(0, 0x2D)},
      {"Ctrl+1 gives nothing", Ctrl(Down(0x02, '1')), {}},
      {"a letter waits for its character", Down(0x1E, 'A'), {}},
      {"AltGr (Ctrl+Alt) types", Ctrl(Alt(Down(0x10, 'Q'))), {}},
      {"Alt+Enter", Alt(Down(0x1C, 0x0D)), {Kind::kToggleFullscreen, {}}},
      {"Ctrl+F5", Ctrl(Down(0x3F, 0x74)), {Kind::kScreenshot, {}}},
      {"Ctrl+Alt+F5", Ctrl(Alt(Down(0x3F, 0x74))), {Kind::kRecord, {}}},
      {"Ctrl+F11", Ctrl(Down(0x57, 0x7A)), {Kind::kSlower, {}}},
      {"Ctrl+F12", Ctrl(Down(0x58, 0x7B)), {Kind::kFaster, {}}},
      {"Pause", Down(0x45, 0x13), {Kind::kPause, {}}},
      {"Ctrl+Break as Ctrl with Pause", Ctrl(Down(0x45, 0x13)), {}},
      {"right Ctrl is no key", Down(0x1D, 0x11, true), {}},
      {"Print Screen is no key", Down(0x37, 0x2C, true), {}},
  };
  for (const Case& c : cases) {
    // A new translator for each case keeps one press from affecting the next.
    Win32KeyTranslator keys;
    EXPECT_EQ(keys.KeyDown(c.down), c.expected) << c.what;
  }
}

TEST(Win32Keys, CharactersComeInCodePage437WithTheScanCodeOfTheirKey) {
  struct Case {
    const char* what;
    Win32KeyDown down;
    std::u16string typed;
    std::vector<KeyPress> expected;
  };
  const Case cases[] = {
      {"a", Down(0x1E, 'A'), u"a", {{'a', 0x1E}}},
      {"Shift+a", Shift(Down(0x1E, 'A')), u"A", {{'A', 0x1E}}},
      {"e acute on a French key", Down(0x03, '2'), u"\u00e9", {{0x82, 0x03}}},
      {"a dead key's two characters: only the first has the scan code",
       Down(0x39, ' '),
       u"^a",
       {{'^', 0x39}, {'a', 0}}},
      {"keypad 7 with Num Lock", NumLock(Down(0x47, 0x67)), u"7", {{'7', 0x47}}},
      {"a character code page 437 lacks", Down(0x12, 'E'), u"\u20ac", {}},
      {"after Enter, its WM_CHAR", Down(0x1C, 0x0D), u"\r", {}},
      {"after Ctrl+C, its WM_CHAR", Ctrl(Down(0x2E, 'C')), u"\x03", {}},
      {"a surrogate pair", Down(0x12, 'E'), u"\U0001F525", {}},
  };
  for (const Case& c : cases) {
    Win32KeyTranslator keys;
    // KeyDown must come before Char, because Char pairs the typed character with the scan code of
    // the latest press. Enter and Ctrl+C expect an empty list here since KeyDown has already
    // returned their keys, and their WM_CHAR would double them.
    keys.KeyDown(c.down);
    std::vector<KeyPress> got;
    // Char gets one UTF-16 unit per call, so U+1F525 arrives as two halves and neither may add a
    // key.
    for (char16_t unit : c.typed) keys.Char(unit, got);
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(Win32Keys, OnlyARealKeyEndsTheLastScreen) {
  // Shift, Ctrl and Alt count as modifiers under their general codes 0x10 to 0x12 and under sided
  // ones such as 0xA0 and 0xA5.
  for (uint16_t modifier : {0x10, 0x11, 0x12, 0x14, 0x5B, 0x5C, 0x90, 0xA0, 0xA5}) {
    EXPECT_FALSE(EndsLastScreenWait(modifier)) << modifier;
  }
  for (uint16_t key : {0x1B, 0x0D, 0x41, 0x20, 0x70}) EXPECT_TRUE(EndsLastScreenWait(key)) << key;
}

}  // namespace
}  // namespace zor::host
