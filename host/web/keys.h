// Browser key events as the BIOS keyboard buffer stores them: the same
// (character, scan code) pairs that a PC keyboard gives.
#pragma once

#include <optional>
#include <string_view>

#include "platform/keyboard.h"

namespace zor::host {

// The modifier keys held during a browser key event.
struct KeyModifiers {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
};

// Maps a keydown event, given by its `key` value (a character in UTF-8, or a
// name such as "ArrowUp") and its `code` (the physical key, "KeyA"), to the
// pair the BIOS would store. Empty for keys a PC keyboard has no pair for.
std::optional<platform::KeyPress> BrowserKeyToBios(std::string_view key, std::string_view code,
                                                   KeyModifiers modifiers);

}  // namespace zor::host
