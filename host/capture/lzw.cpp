/*
 * Packs pixels into variable-width LZW codes, low bits first, then cuts the bytes into GIF
 * sub-blocks. An image is one Begin, then Add calls, then one End; the match in progress carries
 * over between Add calls, so where the pixels are split does not change the output. The code width
 * follows the number of strings in the table, so the order of code output and table updates keeps
 * a decoder in step.
 */
#include "host/capture/lzw.h"

#include <algorithm>

namespace zor::host {

void LzwEncoder::Begin() {
  bytes_.clear();
  bit_buffer_ = 0;
  bit_count_ = 0;
  current_ = -1;
  next_code_ = kFirstFree;
  code_bits_ = 9;
  width_limit_ = 1 << code_bits_;
  ClearTable();
  Output(kClearCode);
}

void LzwEncoder::ClearTable() { table_.fill(kEmpty); }

inline int LzwEncoder::Find(uint32_t key, uint32_t& slot) const {
  constexpr uint32_t kMask = (1u << kTableBits) - 1;
  slot = (key * 2654435761u) >> (32 - kTableBits);
  for (;;) {
    // Stored codes stop at 4094, so no entry can equal kEmpty, and the table stays under half
    // full, so the probe always meets an empty slot.
    const uint32_t entry = table_[slot];
    if (entry == kEmpty) return -1;
    if (entry >> 12 == key) return static_cast<int>(entry & 0xFFF);
    slot = (slot + 1) & kMask;
  }
}

void LzwEncoder::Add(const uint8_t* pixels, std::size_t count) {
  std::size_t i = 0;
  if (count == 0) return;
  int current = current_;
  if (current < 0) current = pixels[i++];
  for (; i < count; ++i) {
    const uint8_t pixel = pixels[i];
    const uint32_t key = static_cast<uint32_t>(current) << 8 | pixel;
    uint32_t slot;
    const int found = Find(key, slot);
    if (found >= 0) {
      current = found;
      continue;
    }
    Output(current);
    current = pixel;
    if (next_code_ >= kMaxCode) {
      // The table is full: start over, and tell the decoder so.
      Output(kClearCode);
      // Reset only after the clear code is out, which must still go at the old 12-bit width.
      next_code_ = kFirstFree;
      code_bits_ = 9;
      width_limit_ = 1 << code_bits_;
      ClearTable();
    } else {
      table_[slot] = key << 12 | static_cast<uint32_t>(next_code_++);
    }
  }
  current_ = current;
}

void LzwEncoder::End() {
  if (current_ >= 0) Output(current_);
  Output(kEndCode);
  while (bit_count_ > 0) {
    PutByte(static_cast<uint8_t>(bit_buffer_ & 0xFF));
    bit_buffer_ >>= 8;
    bit_count_ -= 8;
  }
  // The loop can leave this negative: 3 waiting bits end as -5.
  bit_count_ = 0;
  current_ = -1;
  // Cut into sub-blocks of 255 bytes, the last one shorter.
  blocks_.clear();
  for (std::size_t at = 0; at < bytes_.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, bytes_.size() - at);
    blocks_.push_back(static_cast<uint8_t>(n));
    blocks_.insert(blocks_.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes_.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
}

inline void LzwEncoder::Output(int code) {
  // At most 7 bits wait here and a code adds up to 12, so 32 bits are enough.
  bit_buffer_ |= static_cast<uint32_t>(code) << bit_count_;
  bit_count_ += code_bits_;
  while (bit_count_ >= 8) {
    PutByte(static_cast<uint8_t>(bit_buffer_ & 0xFF));
    bit_buffer_ >>= 8;
    bit_count_ -= 8;
  }
  // Codes from width_limit_ on need one more bit, up to 12; the decoder
  // widens at the same point.
  if (next_code_ >= width_limit_ && code_bits_ < 12) width_limit_ = 1 << ++code_bits_;
}

inline void LzwEncoder::PutByte(uint8_t byte) { bytes_.push_back(byte); }

}  // namespace zor::host
