// The part of a frame that changed since the one before: what a recording
// writes of each frame.
#pragma once

#include <array>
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

// The smallest rectangle inside `within` holding every pixel where `a` and
// `b` show different colours, when index i shows the colour of index
// same[i] in both; empty when they show the same everywhere in it.
inline Rect ChangedColours(const Image& a, const Image& b, Rect within,
                           const std::array<uint8_t, 256>& same) {
  constexpr int kWidth = Frame::kWidth;
  const int right_end = within.left + within.width;
  auto differs = [&](int y, int x) {
    return same[a.pixels[y * kWidth + x]] != same[b.pixels[y * kWidth + x]];
  };
  auto row_differs = [&](int y) {
    for (int x = within.left; x < right_end; ++x) {
      if (differs(y, x)) return true;
    }
    return false;
  };
  int top = within.top, bottom = within.top + within.height - 1;
  while (top <= bottom && !row_differs(top)) ++top;
  if (top > bottom) return {};
  while (!row_differs(bottom)) --bottom;
  int left = right_end, right = within.left - 1;
  for (int y = top; y <= bottom; ++y) {
    for (int x = within.left; x < left; ++x) {
      if (differs(y, x)) {
        left = x;
        break;
      }
    }
    for (int x = right_end - 1; x > right; --x) {
      if (differs(y, x)) {
        right = x;
        break;
      }
    }
  }
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace zor::host
