// The layout of an image block, as the PC's image capture and blit services
// keep a rectangle of the screen: a 16-bit width in bits (pixels x 8), a
// 16-bit height in rows, both little-endian, then the rows top to bottom,
// one byte a pixel.
#pragma once

namespace zor {

inline constexpr int kImageHeaderBytes = 4;

}  // namespace zor
