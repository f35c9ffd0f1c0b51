// The fire's arithmetic in exact integer form, shared by the plain step and
// every vector width of it, and checked by the tests over its whole input
// ranges.
#pragma once

#include <cstdint>

#include "fire/fire.h"

namespace zor::fire {

// The top rows lose this much a step; those below do not.
inline constexpr int kCooledRows = 30;
inline constexpr int kCooling = 10;

// The generator's state after one more draw.
constexpr uint32_t NextState(uint32_t state) {
  return (state * kRandomMultiplier + kRandomIncrement) & kRandomMask;
}

// round(80 k / 2^24 - 40), ties to even, for a generator state k (0..2^24-1),
// in unsigned lanes U (uint32_t, or a vector of them) giving signed lanes S:
// 80 k / 2^24 is 5k with 20 fraction bits (below 2^27); adding just under
// one half, plus one more when the whole part is odd, and truncating rounds
// it half to even, and the 40 comes off before the arithmetic shift, which
// keeps it exact. By reference, so that vectors wider than the build's own
// pass no differently.
template <typename U, typename S>
constexpr void NoiseLanes(const U& k, S& noise) {
  U fifths = k + (k << 2);
  U odd = (fifths >> 20) & 1u;
  noise = (S)(fifths + odd + (0x7FFFFu - (40u << 20))) >> 20;
}

constexpr int NoiseFromState(uint32_t k) {
  int32_t noise = 0;
  NoiseLanes(k, noise);
  return noise;
}

// n div 5 for n = 0..16383, as one 16-bit high multiply: 13108 / 2^16 is
// 1/5 + 4/(5 * 2^16), and below n = 16384 the excess 4n/(5 * 2^16) stays
// under the 1/5 that separates n/5 from the next integer.
constexpr uint16_t DivideBy5(uint16_t n) {
  return static_cast<uint16_t>((static_cast<uint32_t>(n) * 13108u) >> 16);
}

// round(S / 5) for S = left + 3 below + right (0..1275) as the rounding Q15
// multiply by 6554 does it in one instruction on AVX2, NEON and WebAssembly
// SIMD: (S * 6554 + 2^14) div 2^15. S / 5 is never a half, and the excess of
// 6554 / 2^15 over 1/5 stays too small to reach the next integer. Where
// that multiply is missing, DivideBy5(S + 2) gives the same.
constexpr uint16_t RoundedFifth(uint16_t sum) {
  return static_cast<uint16_t>((static_cast<uint32_t>(sum) * 6554u + (1u << 14)) >> 15);
}

}  // namespace zor::fire
