#include "fire/fire.h"

#include <algorithm>
#include <cstring>

#include "fire/fire_rules.h"

#ifndef ZOR_FIRE_PLAIN
#include "fire/simd/simd_step.h"
#endif

namespace zor {

namespace {
// The block 4 bytes short of a 64-byte boundary, so that its rows start on
// one: copying them to the screen, whose rows do too, is fastest.
struct alignas(64) FireStorage {
  uint8_t lead[64 - kImageHeaderBytes];
  FireBlock block;
};
FireStorage fire_storage{};
}  // namespace

FireBlock& FireBuffer = fire_storage.block;
RandomState RandomSource{};

void SeedRandom(double seed) {
  uint8_t bytes[8];
  std::memcpy(bytes, &seed, sizeof bytes);  // little-endian IEEE 754 on every host we build for
  uint32_t w =
      static_cast<uint32_t>(bytes[4] | (bytes[5] << 8)) ^ static_cast<uint32_t>(bytes[6] | (bytes[7] << 8));
  RandomSource.state = (RandomSource.state & 0xFF) | (w << 8);
}

float NextRandom() {
  RandomSource.state = fire::NextState(RandomSource.state);
  return static_cast<float>(RandomSource.state) / 16777216.0f;
}

void FireStepPlain(FireBlock& block, RandomState& random) {
  // Fuel: each seed row byte walks by the noise of one draw, held to 0..255.
  uint8_t* seed_row = block.data() + kSeedRowOffset;
  for (int x = 0; x < kFireWidth; ++x) {
    random.state = fire::NextState(random.state);
    const int v = seed_row[x] + fire::NoiseFromState(random.state);
    seed_row[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
  // Propagation, top row first: each pixel but the last column from the
  // three below it (left, centre, right, weights 1, 3, 1), divided by 5 and
  // rounded, the top rows cooled. The row below is not yet written when a
  // row is, so the step goes in place; pixel 0's left source is the last
  // byte of its own row, as the rows run on into each other.
  for (int y = 0; y < kFireRows; ++y) {
    for (int x = 0; x < kFireWidth - 1; ++x) {
      const int o = kImageHeaderBytes + kFireWidth * y + x;
      const int sum = block[o + kFireWidth - 1] + 3 * block[o + kFireWidth] + block[o + kFireWidth + 1];
      int v = fire::DivideBy5(static_cast<uint16_t>(sum + 2));
      if (y < fire::kCooledRows) v = std::max(v - fire::kCooling, 0);
      block[o] = static_cast<uint8_t>(v);
    }
  }
}

void FireStepOn(FireBlock& block, RandomState& random) {
#ifndef ZOR_FIRE_PLAIN
  static const auto widths = fire::simd::VectorWidths();
  if (!widths.empty()) return widths.front().step(block, random);
#endif
  FireStepPlain(block, random);
}

void FireStep() { FireStepOn(FireBuffer, RandomSource); }

}  // namespace zor
