// Key presses from the bytes a terminal sends in raw mode: plain characters,
// control codes, UTF-8, and the escape sequences of the editing and function
// keys, turned into the (character, scan code) pairs of a PC keyboard.
#pragma once

#include <cstdint>
#include <span>

#include "platform/keyboard.h"
#include "platform/keys.h"

namespace zor::host {

class KeyDecoder {
 public:
  // An Esc byte with nothing after it for this long is the Esc key itself;
  // a character of several bytes cut off for this long is dropped.
  static constexpr double kLoneEscSeconds = 0.03;

  // Decodes `bytes`, read at `now_s` (a monotonic time), into `keys`; an
  // unfinished sequence is held for the next call. Keys the PC keyboard has
  // no pair for are dropped.
  void Feed(std::span<const uint8_t> bytes, double now_s, platform::KeyboardBuffer& keys);
  // Ends what is held once kLoneEscSeconds have passed: a lone Esc becomes
  // the Esc key, an unfinished sequence is dropped.
  void Expire(double now_s, platform::KeyboardBuffer& keys);
  // The speed keys decoded since the last call, which never reach the
  // keyboard buffer: +1 for each Ctrl+F12 (faster), -1 for each Ctrl+F11.
  int TakeSpeedSteps() {
    const int steps = speed_steps_;
    speed_steps_ = 0;
    return steps;
  }
  // The pause key (Ctrl+F10, which terminals send where they send no Pause)
  // pressed since the last call, which never reaches the keyboard buffer.
  int TakePauses() {
    const int pauses = pauses_;
    pauses_ = 0;
    return pauses;
  }
  // The recording key (Ctrl+Alt+F5, or Ctrl+Shift+F5) pressed since the last
  // call, which never reaches the keyboard buffer.
  int TakeRecordKeys() {
    const int presses = record_keys_;
    record_keys_ = 0;
    return presses;
  }
  // True while an Esc or an unfinished sequence is held.
  bool Holding() const { return state_ != State::kGround; }
  // The time at which Expire will end what is held.
  double HeldUntil() const { return held_since_s_ + kLoneEscSeconds; }

 private:
  enum class State { kGround, kEsc, kCsi, kCsiBracket, kSs3, kUtf8 };

  void Byte(uint8_t byte, double now_s, platform::KeyboardBuffer& keys);
  void Plain(uint8_t byte, platform::KeyboardBuffer& keys);
  void FinishCsi(uint8_t final_byte, platform::KeyboardBuffer& keys);

  State state_ = State::kGround;
  double held_since_s_ = 0;
  // Parameter bytes of a control sequence; `params_overflow_` drops a long one.
  char params_[16] = {};
  int params_len_ = 0;
  bool params_overflow_ = false;
  platform::Utf8Decoder utf8_;
  int speed_steps_ = 0;
  int pauses_ = 0;
  int record_keys_ = 0;
};

}  // namespace zor::host
