#include "host/terminal/keys.h"

#include "platform/font/font.h"

namespace zor::host {
namespace {

using platform::KeyPress;

constexpr uint8_t kEsc = 0x1B;

// Scan codes of the US keyboard for the printable characters 20h-7Eh.
constexpr uint8_t kPrintableScanCodes[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

// Extended keys: character 0 and these scan codes.
constexpr uint8_t kUp = 0x48, kDown = 0x50, kRight = 0x4D, kLeft = 0x4B;
constexpr uint8_t kHome = 0x47, kEnd = 0x4F, kInsert = 0x52, kDelete = 0x53;
constexpr uint8_t kPageUp = 0x49, kPageDown = 0x51;
constexpr uint8_t kF1 = 0x3B, kF11 = 0x85, kF12 = 0x86;  // F1-F10 are 3Bh-44h

void PushExtended(uint8_t scan_code, platform::KeyboardBuffer& keys) { keys.Push(KeyPress{0, scan_code}); }

struct SequenceKey {
  int code;  // the final letter, or the number before '~'
  uint8_t scan_code;
};

// ESC [ A, ESC O P and the like.
constexpr SequenceKey kLetterKeys[] = {{'A', kUp},     {'B', kDown},  {'C', kRight}, {'D', kLeft},
                                       {'H', kHome},   {'F', kEnd},   {'P', kF1},    {'Q', kF1 + 1},
                                       {'R', kF1 + 2}, {'S', kF1 + 3}};
// ESC [ n ~, as xterm, rxvt and the Linux console send them.
constexpr SequenceKey kTildeKeys[] = {
    {1, kHome},    {2, kInsert},  {3, kDelete},  {4, kEnd},     {5, kPageUp},  {6, kPageDown}, {7, kHome},
    {8, kEnd},     {11, kF1},     {12, kF1 + 1}, {13, kF1 + 2}, {14, kF1 + 3}, {15, kF1 + 4},  {17, kF1 + 5},
    {18, kF1 + 6}, {19, kF1 + 7}, {20, kF1 + 8}, {21, kF1 + 9}, {23, kF11},    {24, kF12}};
// Control codes other than Esc and Ctrl with a letter.
constexpr KeyPress kControlKeys[] = {
    {0x0D, 0x1C},  // Enter
    {0x0A, 0x1C},  // Ctrl+Enter
    {0x09, 0x0F},  // Tab
    {0x08, 0x0E},  // Backspace as Ctrl+H
    {0x1C, 0x2B},  // Ctrl+Backslash
    {0x1D, 0x1B},  // Ctrl+]
    {0x1E, 0x07},  // Ctrl+^
    {0x1F, 0x0C},  // Ctrl+_
};

template <std::size_t N>
uint8_t Lookup(const SequenceKey (&table)[N], int code) {
  for (const SequenceKey& key : table) {
    if (key.code == code) return key.scan_code;
  }
  return 0;
}

}  // namespace

void KeyDecoder::Feed(std::span<const uint8_t> bytes, double now_s, platform::KeyboardBuffer& keys) {
  Expire(now_s, keys);
  for (uint8_t byte : bytes) Byte(byte, now_s, keys);
}

void KeyDecoder::Expire(double now_s, platform::KeyboardBuffer& keys) {
  if (state_ == State::kGround || now_s < HeldUntil()) return;
  if (state_ == State::kEsc) keys.Push(KeyPress{kEsc, 0x01});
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
        keys.Push(KeyPress{kEsc, 0x01});  // the first of two Esc presses
        esc_time_s_ = now_s;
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
      if (byte >= 'A' && byte <= 'E') PushExtended(static_cast<uint8_t>(kF1 + byte - 'A'), keys);
      state_ = State::kGround;
      return;
    case State::kSs3:
      if (uint8_t key = Lookup(kLetterKeys, byte)) PushExtended(key, keys);
      state_ = State::kGround;
      return;
    case State::kUtf8:
      if ((byte & 0xC0) == 0x80) {
        code_point_ = (code_point_ << 6) | (byte & 0x3F);
        if (--utf8_needed_ == 0) {
          state_ = State::kGround;
          int cp437 = code_point_ >= utf8_min_ ? platform::UnicodeToCp437(code_point_) : -1;
          if (cp437 > 0) keys.Push(KeyPress{static_cast<uint8_t>(cp437), 0});
        }
        return;
      }
      state_ = State::kGround;  // a broken character is dropped; the byte starts afresh
      break;
  }

  if (byte == kEsc) {
    state_ = State::kEsc;
    esc_time_s_ = now_s;
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    state_ = State::kUtf8;
    utf8_needed_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    utf8_min_ = byte >= 0xF0 ? 0x10000 : byte >= 0xE0 ? 0x800 : 0x80;
    code_point_ = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
  } else if (byte < 0x80) {
    Plain(byte, keys);
  }
  // Other bytes of 80h and above start no character: dropped.
}

void KeyDecoder::Plain(uint8_t byte, platform::KeyboardBuffer& keys) {
  if (byte >= 0x20 && byte <= 0x7E) {
    keys.Push(KeyPress{byte, kPrintableScanCodes[byte - 0x20]});
    return;
  }
  if (byte == 0x7F) byte = 0x08;  // Backspace, as most terminals send it
  for (const KeyPress& key : kControlKeys) {
    if (key.character == byte) {
      keys.Push(key);
      return;
    }
  }
  // Ctrl with a letter: the letter's code less 40h, on the letter's key
  // (Ctrl+C is 3 on scan code 2Eh).
  if (byte >= 0x01 && byte <= 0x1A) keys.Push(KeyPress{byte, kPrintableScanCodes['A' + byte - 1 - 0x20]});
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
  // Ctrl+F11 and Ctrl+F12: CSI 23;5~ and 24;5~ (xterm, VTE, tmux), CSI 23^
  // and 24^ (rxvt).
  const bool ctrl = (final_byte == '~' && count == 2 && values[1] == 5) || (final_byte == '^' && count == 1);
  if (ctrl && (values[0] == 23 || values[0] == 24)) {
    speed_steps_ += values[0] == 24 ? 1 : -1;
    return;
  }
  if (count == 2 && values[1] > 1) return;
  uint8_t key = 0;
  if (final_byte == '~') {
    key = Lookup(kTildeKeys, values[0]);
  } else if (values[0] <= 1) {
    key = Lookup(kLetterKeys, final_byte);
  }
  if (key != 0) PushExtended(key, keys);
}

}  // namespace zor::host
