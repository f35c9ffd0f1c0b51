// One picture of the emulated screen: the value every output takes (the
// recorder, a window, a screenshot).
#pragma once

#include <array>
#include <cstdint>

#include "host/frame/screen.h"

namespace zor::host {

struct Rgb8 {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb8&) const = default;
};

// 640x400 colour indices (mode 13h pixels doubled; text as 80x25 cells of
// 8x16) and the 256 colours they select.
struct Frame {
  static constexpr int kWidth = 640, kHeight = 400;
  std::array<uint8_t, kWidth * kHeight> pixels;
  std::array<Rgb8, 256> palette;
};

// Where the picture goes in an output, centred in it: in the output's own
// units (a window's pixels, a terminal's cells).
struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PictureRect&) const = default;
};

// The size of the largest rectangle of the picture's shape, 4:3, that fits
// in `width` x `height` square units (each at least 0): the side that
// limits it whole, the other rounded down. In 64 bits, so that no output's
// size overflows it; each output turns its own units into these and back.
struct FourToThreeSize {
  int64_t width = 0, height = 0;
};
FourToThreeSize FitFourToThree(int64_t width, int64_t height);

// A 6-bit DAC value widened to 8 bits so that 0 stays 0 and 63 becomes 255.
constexpr uint8_t WidenDac(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Draws `screen` into `frame`: mode 13h doubled in both
// directions; a text mode cell by cell, glyph bits in the foreground colour
// (attribute bits 0-3) and the rest in the background (bits 4-6), each
// through screen.AttributeColourIndex. 25-row modes use the 8x16 font, 43 and
// 50 rows the 8x8 one; cells are stretched to fill 640x400. No cursor.
// Allocates nothing; cheap enough to call for every displayed frame.
void RenderFrame(const Screen& screen, Frame& frame);

}  // namespace zor::host
