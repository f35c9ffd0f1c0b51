#include "host/terminal/keys.h"

#include "platform/font/font.h"
#include "platform/keys.h"

namespace zor::host {
namespace {

using platform::KeyPress;
using platform::PcKey;

constexpr uint8_t kEsc = 0x1B;

void PushExtended(PcKey key, platform::KeyboardBuffer& keys) { keys.Push(platform::ExtendedKey(key)); }

struct SequenceKey {
  int code;  // the final letter, or the number before '~'
  PcKey key;
};

// ESC [ A, ESC O P and the like.
constexpr SequenceKey kLetterKeys[] = {
    {'A', PcKey::kUp},  {'B', PcKey::kDown}, {'C', PcKey::kRight}, {'D', PcKey::kLeft}, {'H', PcKey::kHome},
    {'F', PcKey::kEnd}, {'P', PcKey::kF1},   {'Q', PcKey::kF2},    {'R', PcKey::kF3},   {'S', PcKey::kF4}};
// ESC [ n ~, as xterm, rxvt and the Linux console send them.
constexpr SequenceKey kTildeKeys[] = {
    {1, PcKey::kHome},     {2, PcKey::kInsert}, {3, PcKey::kDelete}, {4, PcKey::kEnd},  {5, PcKey::kPageUp},
    {6, PcKey::kPageDown}, {7, PcKey::kHome},   {8, PcKey::kEnd},    {11, PcKey::kF1},  {12, PcKey::kF2},
    {13, PcKey::kF3},      {14, PcKey::kF4},    {15, PcKey::kF5},    {17, PcKey::kF6},  {18, PcKey::kF7},
    {19, PcKey::kF8},      {20, PcKey::kF9},    {21, PcKey::kF10},   {23, PcKey::kF11}, {24, PcKey::kF12}};

template <std::size_t N>
PcKey Lookup(const SequenceKey (&table)[N], int code) {
  for (const SequenceKey& key : table) {
    if (key.code == code) return key.key;
  }
  return PcKey::kNone;
}

}  // namespace

void KeyDecoder::Feed(std::span<const uint8_t> bytes, double now_s, platform::KeyboardBuffer& keys) {
  Expire(now_s, keys);
  for (uint8_t byte : bytes) Byte(byte, now_s, keys);
}

void KeyDecoder::Expire(double now_s, platform::KeyboardBuffer& keys) {
  if (state_ == State::kGround || now_s < HeldUntil()) return;
  if (state_ == State::kEsc) keys.Push(*platform::ControlCodeKey(kEsc));
  utf8_.Reset();
  state_ = State::kGround;
}

void KeyDecoder::Byte(uint8_t byte, double now_s, platform::KeyboardBuffer& keys) {
  switch (state_) {
    case State::kGround:
      break;
    case State::kEsc:
      if (byte == '[') {
        state_ = State::kCsi;
        params_len_ = 0;
        params_overflow_ = false;
      } else if (byte == 'O') {
        state_ = State::kSs3;
      } else if (byte == kEsc) {
        keys.Push(*platform::ControlCodeKey(kEsc));  // the first of two Esc presses
        held_since_s_ = now_s;
      } else {
        state_ = State::kGround;  // Alt with a key: no pair for it here
      }
      return;
    case State::kCsi:
      if (params_len_ == 0 && byte == '[') {
        state_ = State::kCsiBracket;  // the Linux console's F1-F5: ESC [ [ A ... E
      } else if (byte >= 0x20 && byte <= 0x3F) {
        if (params_len_ < static_cast<int>(sizeof params_)) {
          params_[params_len_++] = static_cast<char>(byte);
        } else {
          params_overflow_ = true;
        }
      } else if (byte >= 0x40 && byte <= 0x7E) {
        FinishCsi(byte, keys);
        state_ = State::kGround;
      } else {
        state_ = State::kGround;  // not a control sequence after all
        Byte(byte, now_s, keys);
      }
      return;
    case State::kCsiBracket:
      if (byte >= 'A' && byte <= 'E') PushExtended(platform::FunctionKey(1 + byte - 'A'), keys);
      state_ = State::kGround;
      return;
    case State::kSs3:
      if (PcKey key = Lookup(kLetterKeys, byte); key != PcKey::kNone) PushExtended(key, keys);
      state_ = State::kGround;
      return;
    case State::kUtf8:
      if (byte >= 0x80) {
        std::optional<char32_t> c = utf8_.Feed(byte);
        if (!utf8_.Taken()) c = utf8_.Feed(byte);  // a broken character is dropped; the byte starts afresh
        if (!utf8_.Pending()) state_ = State::kGround;
        if (c && *c != platform::Utf8Decoder::kMalformed) {
          int cp437 = platform::UnicodeToCp437(*c);
          if (cp437 > 0) keys.Push(KeyPress{static_cast<uint8_t>(cp437), 0});
        }
        return;
      }
      utf8_.Reset();  // a broken character is dropped; the byte starts afresh
      state_ = State::kGround;
      break;
  }

  if (byte == kEsc) {
    state_ = State::kEsc;
    held_since_s_ = now_s;
  } else if (byte >= 0x80) {
    // A character of more than one byte is held until it is whole, as an Esc is.
    state_ = State::kUtf8;
    held_since_s_ = now_s;
    Byte(byte, now_s, keys);
  } else {
    Plain(byte, keys);
  }
}

void KeyDecoder::Plain(uint8_t byte, platform::KeyboardBuffer& keys) {
  if (byte >= 0x20 && byte <= 0x7E) {
    keys.Push(platform::CharacterKey(byte, platform::UsKeyOf(byte)));
  } else if (std::optional<KeyPress> key = platform::ControlCodeKey(byte)) {
    keys.Push(*key);
  }
}

void KeyDecoder::FinishCsi(uint8_t final_byte, platform::KeyboardBuffer& keys) {
  if (params_overflow_) return;
  // Parameters: digits separated by ';'. A modifier other than none (1)
  // makes another key that this keyboard has no pair for.
  int values[2] = {0, 0};
  int count = 0;
  for (int i = 0; i < params_len_; ++i) {
    char c = params_[i];
    if (c >= '0' && c <= '9') {
      if (count == 0) count = 1;
      if (values[count - 1] < 1000) values[count - 1] = values[count - 1] * 10 + (c - '0');
    } else if (c == ';' && count < 2) {
      if (count == 0) count = 1;
      ++count;
    } else {
      return;  // private markers (?, <, =, >) and intermediates: not a key
    }
  }
  // Ctrl+F10, Ctrl+F11 and Ctrl+F12: CSI 21;5~, 23;5~ and 24;5~ (xterm, VTE,
  // tmux), CSI 21^, 23^ and 24^ (rxvt).
  const bool ctrl = (final_byte == '~' && count == 2 && values[1] == 5) || (final_byte == '^' && count == 1);
  if (ctrl && (values[0] == 23 || values[0] == 24)) {
    speed_steps_ += values[0] == 24 ? 1 : -1;
    return;
  }
  if (ctrl && values[0] == 21) {
    ++pauses_;
    return;
  }
  // Ctrl+Alt+F5 and Ctrl+Shift+F5: CSI 15;7~ and 15;6~.
  if (final_byte == '~' && count == 2 && values[0] == 15 && (values[1] == 7 || values[1] == 6)) {
    ++record_keys_;
    return;
  }
  if (count == 2 && values[1] > 1) return;
  PcKey key = PcKey::kNone;
  if (final_byte == '~') {
    key = Lookup(kTildeKeys, values[0]);
  } else if (values[0] <= 1) {
    key = Lookup(kLetterKeys, final_byte);
  }
  if (key != PcKey::kNone) PushExtended(key, keys);
}

}  // namespace zor::host
