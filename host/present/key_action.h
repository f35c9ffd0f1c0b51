// What one key press means to a window host (SDL's or Win32's): a PC key,
// or one of the keys the port itself takes.
#pragma once

#include "platform/keys.h"

namespace zor::host {

struct KeyAction {
  enum class Kind {
    kNone,              // nothing now; a printable key's character follows as text
    kKey,               // `key` goes into the keyboard buffer
    kToggleFullscreen,  // Alt+Enter
    kScreenshot,        // Ctrl+F5
    kSlower,            // Ctrl+F11: the PC's speed a step down
    kFaster,            // Ctrl+F12: a step up
    kPause,             // Pause: the PC held, or let go on
    kRecord,            // Ctrl+Alt+F5: a recording started, or finished
  };
  Kind kind = Kind::kNone;
  platform::KeyPress key{};
  bool operator==(const KeyAction&) const = default;
};

}  // namespace zor::host
