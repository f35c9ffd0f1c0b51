// The screenshot as PNG bytes, made with zlib alone (the Windows build has
// no libpng): the same 1600x1200 8-bit indexed picture as on Linux, each of
// the VGA's 320x200 pixels a block 5 wide and 6 tall, so that it shows at
// 4:3 in any viewer. No Windows header: tested on any system.
#pragma once

#include <string>

#include "host/frame/frame.h"

namespace zor::host {

inline constexpr int kPngWidth = 1600, kPngHeight = 1200;

// The PNG file of `frame`: the 640x400 frame enlarged 2.5 times across and
// 3 times down, its 256 colours the palette. Empty only if zlib fails.
std::string IndexedPng(const Image& frame);

}  // namespace zor::host
