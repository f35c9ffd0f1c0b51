// The fire step in vector form: an accelerator beside the plain step of
// fire.cpp, giving the same bytes and generator state. One width is built
// for the target's baseline vector set (SSE2 on x86-64, NEON on ARM, SIMD128
// in the page) and, on x86-64, one for AVX2; a target with none of these has
// no width and steps the fire plainly.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "fire/fire.h"

namespace zor::fire::simd {

// One built width of the step.
struct VectorWidth {
  const char* name;
  void (*step)(FireBlock& block, RandomState& random);
};

// The widths this processor runs, the widest first; empty where the build
// has none. The same list on every call.
std::span<const VectorWidth> VectorWidths();

// Jump-ahead for the generator: the state after k + 1 draws from s is
// (kJumps.multiplier[k] * s + kJumps.increment[k]) mod 2^24, so the 320
// draws of a step are independent lanes instead of a chain.
// The multipliers are also kept as their two 12-bit halves, the low one in
// the low 16 bits, for processors without a 32-bit vector multiply.
struct JumpTable {
  std::array<uint32_t, kFireWidth> multiplier{};
  std::array<uint32_t, kFireWidth> increment{};
  std::array<uint32_t, kFireWidth> multiplier_halves{};
};

constexpr JumpTable MakeJumpTable() {
  JumpTable t;
  uint32_t a = kRandomMultiplier, c = kRandomIncrement;
  for (int k = 0; k < kFireWidth; ++k) {
    t.multiplier[k] = a;
    t.increment[k] = c;
    t.multiplier_halves[k] = (a & 0xFFFu) | (a >> 12) << 16;
    // One more draw: a' s + c' = M (a s + c) + C.
    a = (a * kRandomMultiplier) & kRandomMask;
    c = (c * kRandomMultiplier + kRandomIncrement) & kRandomMask;
  }
  return t;
}

inline constexpr JumpTable kJumps = MakeJumpTable();

}  // namespace zor::fire::simd
