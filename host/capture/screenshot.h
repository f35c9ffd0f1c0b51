// Screenshots of the emulated screen as indexed PNG files.
#pragma once

#include <cstdio>
#include <string>

#include "host/frame/frame.h"

namespace zor::host {

// The frame's pixels are 5 wide to 6 tall, so 640x400 shows as 4:3: the
// PNG's pixels per unit across and down.
inline constexpr int kPngPixelsPerUnitX = 6, kPngPixelsPerUnitY = 5;

// Writes `frame` to `file` as a 640x400 8-bit indexed PNG whose palette is
// the frame's 256 colours, with a pHYs chunk for the 5:6 pixel shape. On
// failure returns false with libpng's reason in `error`.
bool WritePng(const Frame& frame, std::FILE* file, std::string* error);

// Saves `frame` in `directory` as zor-0001.png, zor-0002.png, ..., the
// first name not taken, never replacing a file; `next_number` is where the
// search starts and is moved past the name used. Returns the file's path,
// or an empty string with the reason in `error`.
std::string SaveScreenshot(const Frame& frame, const std::string& directory, int* next_number,
                           std::string* error);

}  // namespace zor::host
