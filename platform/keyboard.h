// The BIOS keyboard buffer: a small ring of (character, scan code) pairs that
// hosts fill from their key events and the keyboard poll empties.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace zor::platform {

struct KeyPress {
  uint8_t character = 0;  // 0 (or E0h with a scan code) for an extended key
  uint8_t scan_code = 0;
  bool operator==(const KeyPress&) const = default;
};

// Ctrl+Break as the BIOS stores it.
inline constexpr KeyPress kCtrlBreak{0, 0};

class KeyboardBuffer {
 public:
  // Like the BIOS, the buffer holds 15 keys; a key typed into a full buffer is lost.
  static constexpr int kCapacity = 15;

  // Returns false when the buffer is full and the key was dropped.
  bool Push(KeyPress key);
  std::optional<KeyPress> Pop();
  bool HasKey() const { return head_ != tail_; }
  // Whether a key with this character waits in the buffer, taking nothing.
  bool Holds(uint8_t character) const;
  void Flush() { head_ = tail_ = 0; }

 private:
  std::array<KeyPress, kCapacity + 1> ring_{};
  int head_ = 0;
  int tail_ = 0;
};

}  // namespace zor::platform
