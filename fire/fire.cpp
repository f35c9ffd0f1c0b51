#include "fire/fire.h"

#include <cstring>

#include "fire/fire_rules.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace zor {

namespace {
// The block 4 bytes short of a 64-byte boundary, so that its rows start on
// one: copying them to the screen, whose rows do too, is fastest.
struct alignas(64) FireStorage {
  uint8_t lead[64 - kFirePixelsOffset];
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
  RandomSource.state = (RandomSource.state * kRandomMultiplier + kRandomIncrement) & kRandomMask;
  return static_cast<float>(RandomSource.state) / 16777216.0f;
}

namespace fire {

// The step once for each vector width, from the one source in
// simd/vector_step.h: the baseline of the build (SSE2 on x86-64, NEON on ARM,
// SIMD128 in the page) and, on x86-64, AVX2 for the processors that have it.
namespace baseline {
#define ZOR_VECTOR_BYTES 16
#define ZOR_VECTOR_TARGET
#include "fire/simd/vector_step.h"
#undef ZOR_VECTOR_TARGET
#undef ZOR_VECTOR_BYTES
}  // namespace baseline

void FireStepPortable(FireBlock& block, RandomState& random) { baseline::Step(block.data(), random.state); }

#if defined(__x86_64__)
namespace avx2 {
#define ZOR_VECTOR_BYTES 32
#define ZOR_VECTOR_TARGET [[gnu::target("avx2")]]
#include "fire/simd/vector_step.h"
#undef ZOR_VECTOR_TARGET
#undef ZOR_VECTOR_BYTES
}  // namespace avx2

void FireStepAvx2(FireBlock& block, RandomState& random) { avx2::Step(block.data(), random.state); }
bool AvxAvailable() { return __builtin_cpu_supports("avx2"); }
#else
void FireStepAvx2(FireBlock& block, RandomState& random) { FireStepPortable(block, random); }
bool AvxAvailable() { return false; }
#endif

}  // namespace fire

void FireStepOn(FireBlock& block, RandomState& random) {
  if (fire::AvxAvailable()) {
    fire::FireStepAvx2(block, random);
  } else {
    fire::FireStepPortable(block, random);
  }
}

void FireStep() { FireStepOn(FireBuffer, RandomSource); }

}  // namespace zor
