// The LZW compression of a GIF image's pixels, 8 bits a pixel, as giflib
// does it code for code (the same greedy matches, widths and table resets,
// so the same bytes), with an open-addressed table in place of giflib's
// hash lookups, which were most of a recording's cost.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zor::host {

class LzwEncoder {
 public:
  // Starts an image: the clear code first, as giflib sends it.
  void Begin();
  // The image's next pixels, row after row.
  void Add(const uint8_t* pixels, std::size_t count);
  // Ends the image: the last match, the end code and the last bits.
  void End();
  // The image's compressed data after End, as GIF sub-blocks, each a length
  // byte (1 to 255) then that many bytes, without the terminating empty block.
  const std::vector<uint8_t>& blocks() const { return blocks_; }

 private:
  static constexpr int kClearCode = 256, kEndCode = 257, kFirstFree = 258;
  static constexpr int kMaxCode = 4095;  // giflib resets the table here
  // 32,768 slots for at most 3,838 strings: so empty that a lookup seldom
  // probes a second slot (at 8,192 the probing cost a tenth of a frame's time).
  static constexpr int kTableBits = 15;
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;

  void Output(int code);
  void PutByte(uint8_t byte);
  void ClearTable();
  // The code of the string `key` (its prefix's code << 8 | its last pixel),
  // or -1; `slot` is where it is or would go.
  int Find(uint32_t key, uint32_t& slot) const;

  std::array<uint32_t, 1u << kTableBits> table_{};  // key << 12 | code, or kEmpty
  std::vector<uint8_t> bytes_;                      // the image's codes, packed
  std::vector<uint8_t> blocks_;                     // the same, cut into sub-blocks
  int current_ = -1;                                // the code of the match so far; -1 before the first pixel
  int next_code_ = kFirstFree;
  int code_bits_ = 9;
  int width_limit_ = 512;  // codes from here on need one more bit
  uint32_t bit_buffer_ = 0;
  int bit_count_ = 0;
};

}  // namespace zor::host
