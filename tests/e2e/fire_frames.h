// A recorded 640x400 frame checked against the fire rules' reference model.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/fire_reference.h"

namespace zor::testing {

// The clock the runs are held at, one o'clock, as the fire's seed: the
// hundredths of a second since midnight, as a single-precision quotient.
inline double SeedOfOneOClock() { return static_cast<double>(static_cast<float>(360000) / 100.0f); }

// `frame` (a GIF or APNG frame: width, height, colour indices) is the
// 640x400 picture of the fire band as the rules give it: the block's rows
// on screen rows 150..198, every pixel doubled, the rest colour 0. `n`
// names the frame in the failure.
template <typename RecordedFrame>
void ExpectFireFrame(const RecordedFrame& frame, const reference::Fire& fire, int n) {
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 400);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      int sy = y / 2, sx = x / 2;
      uint8_t want = (sy >= 150 && sy < 199) ? fire.block[4 + (sy - 150) * 320 + sx] : 0;
      ASSERT_EQ(frame.pixels[y * 640 + x], want) << "frame " << n << " at " << x << "," << y;
    }
  }
}

}  // namespace zor::testing
