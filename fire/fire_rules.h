// The fire's arithmetic in exact integer form, shared by every width of the
// step and checked by the tests over its whole input ranges.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "fire/fire.h"

namespace zor::fire {

// round(80 k / 2^24 - 40), ties to even, for a generator state k (0..2^24-1):
// 80 k is the value with 24 fraction bits; adding just under one half, plus
// one more when the whole part is odd, and truncating rounds it half to even.
constexpr int NoiseFromState(uint32_t k) {
  uint32_t scaled = k * 80u;  // < 2^31
  uint32_t whole = scaled >> 24;
  return static_cast<int>((scaled + 0x7FFFFFu + (whole & 1u)) >> 24) - 40;
}

// n div 5 for n = 0..16383, as one 16-bit high multiply: 13108 / 2^16 is
// 1/5 + 4/(5 * 2^16), and below n = 16384 the excess 4n/(5 * 2^16) stays
// under the 1/5 that separates n/5 from the next integer.
constexpr uint16_t DivideBy5(uint16_t n) {
  return static_cast<uint16_t>((static_cast<uint32_t>(n) * 13108u) >> 16);
}

// What the propagation adds to S = left + 3 below + right (0..1275) before
// the division by 5: 2 to round to nearest (S / 5 is never a half), less 5
// for every unit of cooling, which subtracts it exactly after the division.
constexpr int16_t DivisionOffset(int cooling) { return static_cast<int16_t>(2 - 5 * cooling); }

// The propagated value of a pixel from its sum S: S / 5 rounded, less
// `cooling` but at least 0. Where the cooled value would be negative,
// S + DivisionOffset is too, and stopping that at 0 gives 0.
constexpr uint16_t Propagated(uint16_t sum, int cooling) {
  int16_t n = static_cast<int16_t>(sum + DivisionOffset(cooling));
  return DivideBy5(static_cast<uint16_t>(std::max<int16_t>(n, 0)));
}

// Jump-ahead for the generator: the state after k + 1 draws from s is
// (kJumps.multiplier[k] * s + kJumps.increment[k]) mod 2^24, so the 320
// draws of a step are independent lanes instead of a chain.
struct JumpTable {
  std::array<uint32_t, kFireWidth> multiplier{};
  std::array<uint32_t, kFireWidth> increment{};
};

constexpr JumpTable MakeJumpTable() {
  JumpTable t;
  uint32_t a = kRandomMultiplier, c = kRandomIncrement;
  for (int k = 0; k < kFireWidth; ++k) {
    t.multiplier[k] = a;
    t.increment[k] = c;
    // One more draw: a' s + c' = M (a s + c) + C.
    a = (a * kRandomMultiplier) & kRandomMask;
    c = (c * kRandomMultiplier + kRandomIncrement) & kRandomMask;
  }
  return t;
}

inline constexpr JumpTable kJumps = MakeJumpTable();

// The step compiled for the baseline instruction set of the target.
void FireStepPortable(FireBlock& block, RandomState& random);
// The step compiled for AVX2; call it only where AvxAvailable() holds.
void FireStepAvx2(FireBlock& block, RandomState& random);
// True when this processor runs FireStepAvx2 (only ever on x86-64).
bool AvxAvailable();

}  // namespace zor::fire
