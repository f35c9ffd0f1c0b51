// The fire band, its per-frame step and the random source that feeds it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/image_block.h"

namespace zor {

inline constexpr int kFireWidth = 320;
inline constexpr int kFireRows = 49;
// The visible rows start after the image block's header.
inline constexpr int kSeedRowOffset = kImageHeaderBytes + kFireWidth * kFireRows;  // 15,684
inline constexpr int kFireBufferBytes = kSeedRowOffset + kFireWidth;               // 16,004

inline constexpr uint32_t kRandomStart = 0x050000;
inline constexpr uint32_t kRandomMultiplier = 0xFD43FD;
inline constexpr uint32_t kRandomIncrement = 0xC39EC3;
inline constexpr uint32_t kRandomMask = 0xFFFFFF;

using FireBlock = std::array<uint8_t, kFireBufferBytes>;

// The one fire buffer: an ImageBlock of 320 x 49 followed by the hidden seed
// row. All zero at program start. Its rows start on a 64-byte boundary.
extern FireBlock& FireBuffer;

// The 24-bit linear congruential generator.
struct RandomState {
  uint32_t state = kRandomStart;
};
extern RandomState RandomSource;

// Replaces the middle and high bytes of the state with the XOR of the two
// upper 16-bit words of the seed's double encoding.
void SeedRandom(double seed);
// Advances the state and returns it / 2^24.
float NextRandom();
// One frame: random fuel into the seed row, then every visible pixel from
// the three below it. Called once per frame, between the poll and the blit.
void FireStep();

// The same step on any block and generator, in the widest vector form this
// processor runs, or plainly where the build has none; for tests and
// benchmarks.
void FireStepOn(FireBlock& block, RandomState& random);
// The step as the rules give it, one pixel at a time in plain integers: the
// step of every build without a vector width.
void FireStepPlain(FireBlock& block, RandomState& random);

}  // namespace zor
