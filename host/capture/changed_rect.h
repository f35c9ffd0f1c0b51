// The part of a frame that changed since the one before: what a recording
// writes of each frame.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/frame/frame.h"

namespace zor::host {

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
};

// The smallest rectangle holding every pixel where `a` and `b` differ; empty
// (width 0) when they are the same.
inline Rect ChangedRect(const Image& a, const Image& b) {
  constexpr int kWidth = Frame::kWidth;
  auto row_differs = [&](int y) {
    return std::memcmp(&a.pixels[y * kWidth], &b.pixels[y * kWidth], kWidth) != 0;
  };
  int top = 0;
  while (top < Frame::kHeight && !row_differs(top)) ++top;
  if (top == Frame::kHeight) return {};
  int bottom = Frame::kHeight - 1;
  while (!row_differs(bottom)) --bottom;
  int left = kWidth, right = -1;
  for (int y = top; y <= bottom; ++y) {
    const uint8_t* pa = &a.pixels[y * kWidth];
    const uint8_t* pb = &b.pixels[y * kWidth];
    for (int x = 0; x < left; ++x) {
      if (pa[x] != pb[x]) {
        left = x;
        break;
      }
    }
    for (int x = kWidth - 1; x > right; --x) {
      if (pa[x] != pb[x]) {
        right = x;
        break;
      }
    }
  }
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace zor::host
