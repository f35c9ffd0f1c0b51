// A recorded 640x400 frame checked against the fire rules' reference model.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fire_reference.h"

namespace zor::testing {

// The clock the runs are held at, one o'clock, as the fire's seed: the
// hundredths of a second since midnight, as a single-precision quotient.
inline double SeedOfOneOClock() { return static_cast<double>(static_cast<float>(360000) / 100.0f); }

// A DAC value (0..63) as 8 bits, as the recordings widen it.
inline uint8_t Widen(int v6) { return static_cast<uint8_t>((v6 << 2) | (v6 >> 4)); }

// The colour table a palette file gives: each component c as round(c * 63 / 255).
inline std::vector<std::array<uint8_t, 3>> ColoursOf(const std::string& pal) {
  std::istringstream in(pal);
  std::string header, version;
  int count = 0;
  in >> header >> version >> count;
  std::vector<std::array<uint8_t, 3>> colours(256);
  for (int i = 0; i < count; ++i) {
    int r, g, b;
    in >> r >> g >> b;
    auto scale = [](int c) { return Widen(static_cast<int>(std::lround(c * 63.0 / 255.0))); };
    colours[i % 256] = {scale(r), scale(g), scale(b)};
  }
  return colours;
}

// A palette file of 256 colours that stay apart on the 6-bit DAC, none of
// them black or the text's grey: with the closing screen's, a run shows more
// colours than one table of 256 holds.
inline std::string DistinctPalette() {
  std::string pal = "JASC-PAL\r\n0100\r\n256\r\n";
  for (int i = 0; i < 256; ++i) {
    const int r = i % 64, g = 1 + 20 * (i / 64), b = 63 - i % 64;
    auto eight = [](int v6) { return std::to_string(static_cast<int>(std::lround(v6 * 255.0 / 63.0))); };
    pal += eight(r) + " " + eight(g) + " " + eight(b) + "\r\n";
  }
  return pal;
}

// `frame` (a GIF or APNG frame: width, height, the colour each pixel shows)
// is the 640x400 picture of the fire band as the rules give it: the block's
// rows on screen rows 150..198, every pixel doubled, the rest colour 0;
// each pixel shows `colours` of the fire's value there. `n` names the frame
// in the failure.
template <typename RecordedFrame>
void ExpectFireColours(const RecordedFrame& frame, const reference::Fire& fire,
                       const std::vector<std::array<uint8_t, 3>>& colours, int n) {
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 400);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      int sy = y / 2, sx = x / 2;
      uint8_t want = (sy >= 150 && sy < 199) ? fire.block[4 + (sy - 150) * 320 + sx] : 0;
      ASSERT_EQ(frame.Shown(static_cast<std::size_t>(y * 640 + x)), colours[want])
          << "frame " << n << " at " << x << "," << y << ": fire value " << int{want};
    }
  }
}

}  // namespace zor::testing
