// The fire rules in their literal form: the generator's value as a
// single-precision quotient, the noise as 80 r - 40 in double precision
// rounded half to even, the sum divided by 5 and rounded. Slow and obvious;
// every faster form of the step is checked against it.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zor::reference {

struct Fire {
  std::vector<uint8_t> block = std::vector<uint8_t>(16004, 0);
  uint32_t state = 0x050000;

  void Seed(double seed) {
    uint8_t b[8];
    std::memcpy(b, &seed, 8);
    uint32_t w = static_cast<uint32_t>((b[4] + 256 * b[5]) ^ (b[6] + 256 * b[7]));
    state = (state & 0xFF) + 256 * w;
  }

  float Next() {
    state = static_cast<uint32_t>((static_cast<uint64_t>(state) * 16598013u + 12820163u) % 16777216u);
    return static_cast<float>(state) / 16777216.0f;
  }

  static int Noise(float r) {
    double value = 80.0 * static_cast<double>(r) - 40.0;
    return static_cast<int>(std::nearbyint(value));  // the default rounding: ties to even
  }

  static int Divide(int sum) { return static_cast<int>(std::nearbyint(sum / 5.0)); }

  void Step() {
    for (int x = 0; x < 320; ++x) {
      int v = Noise(Next()) + block[15684 + x];
      block[15684 + x] = static_cast<uint8_t>(v > 255 ? 255 : v < 0 ? 0 : v);
    }
    for (int y = 0; y < 49; ++y) {
      for (int x = 0; x < 319; ++x) {
        int o = 4 + 320 * y + x;
        int v = Divide(block[o + 319] + 3 * block[o + 320] + block[o + 321]);
        if (y < 30) v = v - 10 < 0 ? 0 : v - 10;
        block[o] = static_cast<uint8_t>(v);
      }
    }
  }
};

}  // namespace zor::reference
