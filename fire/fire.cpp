#include "fire/fire.h"

#include <cstring>

namespace zor {

FireBlock FireBuffer{};
RandomState RandomSource{};

void SeedRandom(double seed) {
  uint8_t bytes[8];
  std::memcpy(bytes, &seed, sizeof bytes);  // little-endian IEEE 754 on every host we build for
  uint32_t w =
      static_cast<uint32_t>(bytes[4] | (bytes[5] << 8)) ^ static_cast<uint32_t>(bytes[6] | (bytes[7] << 8));
  RandomSource.state = (RandomSource.state & 0xFF) | (w << 8);
}

float NextRandom() {
  RandomSource.state = (RandomSource.state * kRandomMultiplier + kRandomIncrement) & kRandomMask;
  return static_cast<float>(RandomSource.state) / 16777216.0f;
}

void FireStepOn(FireBlock& block, RandomState& random) {
  // Fuel: each seed-row byte walks by noise = round(80 r - 40), ties to even,
  // computed exactly in integers from the generator state k: 80 k / 2^24.
  uint32_t state = random.state;
  uint8_t* seed_row = block.data() + kSeedRowOffset;
  for (int x = 0; x < kFireWidth; ++x) {
    state = (state * kRandomMultiplier + kRandomIncrement) & kRandomMask;
    uint32_t scaled = state * 80;
    int whole = static_cast<int>(scaled >> 24);
    uint32_t fraction = scaled & kRandomMask;
    int noise = whole - 40 + ((fraction > 0x800000 || (fraction == 0x800000 && (whole & 1))) ? 1 : 0);
    int v = seed_row[x] + noise;
    seed_row[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  random.state = state;

  // Propagation, top row first, in place: each pixel from the three below
  // it with weights 1, 3, 1, divided by 5 and rounded; the top 30 rows cool.
  uint8_t* b = block.data();
  for (int y = 0; y < kFireRows; ++y) {
    int cooling = y < 30 ? 10 : 0;
    uint8_t* row = b + kFirePixelsOffset + kFireWidth * y;
    for (int x = 0; x < kFireWidth - 1; ++x) {
      uint8_t* p = row + x;
      int sum = p[319] + 3 * p[320] + p[321];
      int v = (sum + 2) / 5 - cooling;
      *p = static_cast<uint8_t>(v < 0 ? 0 : v);
    }
  }
}

void FireStep() { FireStepOn(FireBuffer, RandomSource); }

}  // namespace zor
