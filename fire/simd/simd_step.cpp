/*
 * Compiles one vector source once per vector size, each copy in its own namespace, and wraps each
 * in a function that a table can point to. VectorWidths picks the entries to offer at run time,
 * and FireStepOn runs the first, so table order decides the step used.
 */
#include "fire/simd/simd_step.h"

#include <cstring>

#include "fire/fire_rules.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace zor::fire::simd {

#if defined(__x86_64__) || defined(__ARM_NEON) || defined(__wasm_simd128__)
// The step once for each vector width, from the one source in vector_step.h.
namespace baseline {
#define ZOR_VECTOR_BYTES 16
#define ZOR_VECTOR_TARGET
#include "fire/simd/vector_step.h"
#undef ZOR_VECTOR_TARGET
#undef ZOR_VECTOR_BYTES
}  // namespace baseline

namespace {
void StepBaseline(FireBlock& block, RandomState& random) { baseline::Step(block.data(), random.state); }
}  // namespace
#endif

#if defined(__x86_64__)
namespace avx2 {
#define ZOR_VECTOR_BYTES 32
// Only this copy is compiled for AVX2; the rest of the file keeps the baseline set, so StepAvx2
// must be reached only after the processor check.
#define ZOR_VECTOR_TARGET [[gnu::target("avx2")]]
#include "fire/simd/vector_step.h"
#undef ZOR_VECTOR_TARGET
#undef ZOR_VECTOR_BYTES
}  // namespace avx2

namespace {
void StepAvx2(FireBlock& block, RandomState& random) { avx2::Step(block.data(), random.state); }
}  // namespace
#endif

std::span<const VectorWidth> VectorWidths() {
#if defined(__x86_64__)
  static const VectorWidth with_avx2[] = {{"avx2", StepAvx2}, {"sse2", StepBaseline}};
  static const bool avx2 = __builtin_cpu_supports("avx2");
  // Without AVX2, subspan(1) skips the first entry and leaves sse2 alone; the span stays valid
  // because the array is static.
  return avx2 ? std::span<const VectorWidth>(with_avx2) : std::span<const VectorWidth>(with_avx2).subspan(1);
#elif defined(__ARM_NEON)
  static const VectorWidth widths[] = {{"neon", StepBaseline}};
  return widths;
#elif defined(__wasm_simd128__)
  static const VectorWidth widths[] = {{"simd128", StepBaseline}};
  return widths;
#else
  // FireStepOn finds this empty and falls back to FireStepPlain.
  return {};
#endif
}

}  // namespace zor::fire::simd
