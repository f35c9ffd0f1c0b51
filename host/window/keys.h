// Turning the window's key and text events into the BIOS keyboard's
// (character, scan code) pairs.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "host/present/key_action.h"
#include "platform/keyboard.h"
#include "platform/keys.h"

namespace zor::host {

// The PC keyboard's key at the place of a key, or kNone for a key the PC
// keyboard lacks. The keypad's digits are the cursor keys they double as.
platform::PcKey PcKeyOf(SDL_Scancode scancode);

// Follows the key presses and the text they type. Keys that type a
// character are taken from the text, so that the keyboard layout decides
// it; every other key the demo can see is taken from the press itself.
class KeyTranslator {
 public:
  // A key press or an OS key repeat.
  KeyAction KeyDown(const SDL_Keysym& keysym);
  // Text typed (UTF-8): appends one key per character that code page 437
  // has, with the scan code of the key that typed it; others are dropped.
  // Text that follows a key already taken as a whole (Alt+letter, Enter...)
  // is dropped.
  void Text(const char* utf8, std::vector<platform::KeyPress>& keys);

 private:
  bool text_wanted_ = true;
  uint8_t text_scan_ = 0;
};

}  // namespace zor::host
