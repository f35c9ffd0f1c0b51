/*
 * Hands keys back in the order they came: Push moves only tail_, Pop only head_.
 */
#include "platform/keyboard.h"

namespace zor::platform {

bool KeyboardBuffer::Push(KeyPress key) {
  int next = (tail_ + 1) % static_cast<int>(ring_.size());
  // One of the 16 slots stays unused, since equal indices already mean empty.
  if (next == head_) return false;
  ring_[tail_] = key;
  tail_ = next;
  return true;
}

std::optional<KeyPress> KeyboardBuffer::Pop() {
  if (head_ == tail_) return std::nullopt;
  KeyPress key = ring_[head_];
  head_ = (head_ + 1) % static_cast<int>(ring_.size());
  return key;
}

bool KeyboardBuffer::Holds(uint8_t character) const {
  // Stops before tail_, whose slot holds no waiting key.
  for (int at = head_; at != tail_; at = (at + 1) % static_cast<int>(ring_.size())) {
    if (ring_[at].character == character) return true;
  }
  return false;
}

}  // namespace zor::platform
