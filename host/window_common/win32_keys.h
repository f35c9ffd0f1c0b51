// The Win32 window's key presses as PC keys. Windows reports each key with
// its set-1 scan code, the code the PC keyboard itself sends, so the key's
// place needs no table; the character it types comes from WM_CHAR, so that
// the keyboard layout decides it. No Windows header: the rules are tested
// on any system.
#pragma once

#include <cstdint>
#include <vector>

#include "host/present/key_action.h"
#include "platform/keyboard.h"
#include "platform/keys.h"

namespace zor::host {

// A WM_KEYDOWN or WM_SYSKEYDOWN: the scan code and extended flag of its
// lParam, its virtual key, and the modifiers held.
struct Win32KeyDown {
  uint8_t scan = 0;
  bool extended = false;
  uint16_t virtual_key = 0;
  bool shift = false, ctrl = false, alt = false, num_lock = false;
};

// The PC keyboard's key at the place of a scan code, or kNone for a key the
// PC keyboard lacks (and for the modifiers, which are no keys of their own).
platform::PcKey PcKeyOfScan(uint8_t scan, bool extended);

class Win32KeyTranslator {
 public:
  // A key press or an auto-repeat.
  KeyAction KeyDown(const Win32KeyDown& down);
  // A WM_CHAR's UTF-16 unit: appends the key of a character that code page
  // 437 has, with the scan code of the key that typed it. Dropped: characters
  // after a key already taken as a whole (Alt+letter, Enter, Ctrl+letter...),
  // control codes, characters code page 437 lacks, surrogate halves.
  void Char(char16_t unit, std::vector<platform::KeyPress>& keys);

 private:
  bool text_wanted_ = true;
  uint8_t text_scan_ = 0;
};

// True for a key whose press ends the wait on the last screen: any but the
// modifiers pressed alone (Shift, Ctrl, Alt, the Windows keys, the locks).
bool EndsLastScreenWait(uint16_t virtual_key);

}  // namespace zor::host
