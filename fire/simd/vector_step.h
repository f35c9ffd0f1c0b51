// The fire step over vectors of ZOR_VECTOR_BYTES bytes. simd_step.cpp includes
// this file once for each width it builds, inside a namespace of its own,
// with ZOR_VECTOR_TARGET the target attribute of that width's instruction
// set (empty for the build's own baseline). The algorithm is written once in
// the compilers' vector extensions; the few operations that plain vector
// code does not turn into the one instruction each set has for them (a
// byte-pair multiply-add, a rounding 16-bit high multiply, a saturating
// subtract) pick it here by instruction set, with a generic form for others.
//
// No pragma once: included once per width on purpose. ZOR_VECTOR_GENERIC
// makes every helper take its generic form, as on a set named here by none.

#if !defined(ZOR_VECTOR_GENERIC) && defined(__x86_64__) && ZOR_VECTOR_BYTES == 32
#define ZOR_AVX2 1
#else
#define ZOR_AVX2 0
#endif
#if !defined(ZOR_VECTOR_GENERIC) && defined(__x86_64__) && ZOR_VECTOR_BYTES == 16
#define ZOR_SSE2 1
#else
#define ZOR_SSE2 0
#endif
#if !defined(ZOR_VECTOR_GENERIC) && defined(__ARM_NEON) && ZOR_VECTOR_BYTES == 16
#define ZOR_NEON 1
#else
#define ZOR_NEON 0
#endif
#if !defined(ZOR_VECTOR_GENERIC) && defined(__wasm_simd128__) && ZOR_VECTOR_BYTES == 16
#define ZOR_WASM 1
#else
#define ZOR_WASM 0
#endif

constexpr int kVectorBytes = ZOR_VECTOR_BYTES;

// The same bytes as 16-bit lanes of two pixels each, the first pixel in the
// low half; as signed sums; and as single pixels.
typedef uint16_t Pairs __attribute__((vector_size(kVectorBytes)));
typedef int16_t Sums __attribute__((vector_size(kVectorBytes)));
typedef uint8_t Bytes __attribute__((vector_size(kVectorBytes)));

// What SumPairs adds to every sum for Fifths: 2 where Fifths divides by a
// plain high multiply, which needs S + 2 (added once there for both sums),
// 0 where a rounding multiply does that part.
#if ZOR_AVX2 || ZOR_NEON || ZOR_WASM
constexpr int kSumBias = 0;
#else
constexpr int kSumBias = 2;
#endif

// The three operations below are one or two instructions on each set; the
// generic forms are what the others compile to from plain vector code.

// The sums S = b[j] + 3 b[j+1] + b[j+2] of both pixels of every lane, from
// the pairs at b (`near`) and at b + 2 (`far`): the even pixel's is
// near.low + 3 near.high + far.low, the odd one's near.high + 3 far.low +
// far.high.
ZOR_VECTOR_TARGET [[gnu::always_inline]] inline void SumPairs(Pairs near, Pairs far, Sums& even, Sums& odd) {
#if ZOR_AVX2
  // A byte-pair multiply-add by 1 and 3 (or 3 and 1) does two terms at once.
  even = (Sums)_mm256_maddubs_epi16((__m256i)near, _mm256_set1_epi16(3 << 8 | 1)) + (Sums)(far & 0xFF);
  odd = (Sums)_mm256_maddubs_epi16((__m256i)far, _mm256_set1_epi16(1 << 8 | 3)) + (Sums)(near >> 8);
#elif ZOR_WASM
  // A 16-bit multiply by 3 is one instruction here, and cheaper than sharing.
  even = (Sums)(near & 0xFF) + (Sums)(near >> 8) * 3 + (Sums)(far & 0xFF);
  odd = (Sums)(near >> 8) + (Sums)(far & 0xFF) * 3 + (Sums)(far >> 8);
#elif ZOR_SSE2
  // As below, but near.low + 2 near.high as near - 254 near.high: a 16-bit
  // multiply instead of a mask and an add, where the adds are what is short.
  Sums near_high = (Sums)(near >> 8);
  Sums far_low = (Sums)(far & 0xFF), far_high = (Sums)(far >> 8);
  Sums shared = near_high + far_low + kSumBias;
  // gcc would turn a multiply by a known 254 back into shifts and subtracts.
  __m128i k254 = _mm_set1_epi16(254);
  __asm__("" : "+x"(k254));
  // Unsigned, as near - 254 near.high wraps on the way.
  even = (Sums)(near - (Pairs)_mm_mullo_epi16((__m128i)near_high, k254)) + shared;
  odd = far_high + far_low + far_low + shared;
#else
  // near.high + far.low is in both, and so is the bias.
  Sums near_low = (Sums)(near & 0xFF), near_high = (Sums)(near >> 8);
  Sums far_low = (Sums)(far & 0xFF), far_high = (Sums)(far >> 8);
  Sums shared = near_high + far_low + kSumBias;
  even = near_low + near_high + near_high + shared;
  odd = far_high + far_low + far_low + shared;
#endif
}

// round(S / 5) in every lane from s = S + kSumBias, for sums S of 0..1275.
// S / 5 is never a half, so this is (S + 2) div 5: the rounding Q15 multiply
// of S by 6554 gives exactly that; so does the 16-bit high multiply of S + 2
// by 13108 / 2^16 (exact up to 16383), where the rounding one is missing
// (x86's baseline).
ZOR_VECTOR_TARGET [[gnu::always_inline]] inline Sums Fifths(Sums s) {
#if ZOR_AVX2
  return (Sums)_mm256_mulhrs_epi16((__m256i)s, _mm256_set1_epi16(6554));
#elif ZOR_SSE2
  return (Sums)_mm_mulhi_epu16((__m128i)s, _mm_set1_epi16(13108));
#elif ZOR_NEON
  return (Sums)vqrdmulhq_n_s16((int16x8_t)s, 6554);
#elif ZOR_WASM
  return (Sums)wasm_i16x8_q15mulr_sat((v128_t)s, wasm_i16x8_splat(6554));
#else
  typedef uint32_t Wide __attribute__((vector_size(2 * kVectorBytes)));
  return __builtin_convertvector((__builtin_convertvector(s, Wide) * 13108u) >> 16, Sums);
#endif
}

// max(p - 10, 0) for every pixel: the cooling of the top rows.
ZOR_VECTOR_TARGET [[gnu::always_inline]] inline Bytes Cool(Bytes p) {
#if ZOR_AVX2
  return (Bytes)_mm256_subs_epu8((__m256i)p, _mm256_set1_epi8(10));
#elif ZOR_SSE2
  return (Bytes)_mm_subs_epu8((__m128i)p, _mm_set1_epi8(10));
#elif ZOR_NEON
  return (Bytes)vqsubq_u8((uint8x16_t)p, vdupq_n_u8(10));
#elif ZOR_WASM
  return (Bytes)wasm_u8x16_sub_sat((v128_t)p, wasm_u8x16_splat(10));
#else
  return p < 10 ? 0 : p - 10;
#endif
}

// The seed row's draws, in 32-bit lanes: a Bytes vector of the row takes
// four of them.
typedef uint32_t Draws __attribute__((vector_size(kVectorBytes)));
typedef int32_t Noise __attribute__((vector_size(kVectorBytes)));
constexpr int kDrawLanes = kVectorBytes / 4;

// The multipliers of draws x .. x + kDrawLanes - 1 times the state s, mod 2^24
// (the bits above are left as they fall).
ZOR_VECTOR_TARGET [[gnu::always_inline]] inline Draws TimesState(int x, uint32_t s) {
#if ZOR_SSE2
  // No 32-bit multiply here. With a and s as 12-bit halves, a = a0 + 2^12 a1,
  // a s mod 2^24 is a0 s0 + 2^12 (a0 s1 + a1 s0): two 16-bit multiply-adds
  // of the halves (a0, a1) against (s0, 0) and (s1, s0).
  __m128i halves;
  std::memcpy(&halves, &kJumps.multiplier_halves[x], sizeof halves);
  uint32_t s0 = s & 0xFFFu, s1 = s >> 12;
  __m128i low = _mm_madd_epi16(halves, _mm_set1_epi32(static_cast<int>(s0)));
  __m128i middle = _mm_madd_epi16(halves, _mm_set1_epi32(static_cast<int>(s1 | s0 << 16)));
  return (Draws)_mm_add_epi32(low, _mm_slli_epi32(middle, 12));
#else
  Draws a;
  std::memcpy(&a, &kJumps.multiplier[x], sizeof a);
  return a * s;
#endif
}

// The seed row's bytes plus the noise of their draws (in four vectors of
// lanes, in order), each held to 0..255.
ZOR_VECTOR_TARGET [[gnu::always_inline]] inline Bytes AddNoise(Bytes seed, const Noise (&noise)[4]) {
#if ZOR_AVX2
  // The packs work within each 128-bit half; the 64-bit permutes put the
  // pixels back in order.
  __m256i low = _mm256_permute4x64_epi64(_mm256_packs_epi32((__m256i)noise[0], (__m256i)noise[1]), 0xD8);
  __m256i high = _mm256_permute4x64_epi64(_mm256_packs_epi32((__m256i)noise[2], (__m256i)noise[3]), 0xD8);
  low = _mm256_add_epi16(low, _mm256_cvtepu8_epi16(_mm256_castsi256_si128((__m256i)seed)));
  high = _mm256_add_epi16(high, _mm256_cvtepu8_epi16(_mm256_extracti128_si256((__m256i)seed, 1)));
  return (Bytes)_mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
#elif ZOR_SSE2
  __m128i zero = _mm_setzero_si128();
  __m128i low = _mm_packs_epi32((__m128i)noise[0], (__m128i)noise[1]);
  __m128i high = _mm_packs_epi32((__m128i)noise[2], (__m128i)noise[3]);
  low = _mm_add_epi16(low, _mm_unpacklo_epi8((__m128i)seed, zero));
  high = _mm_add_epi16(high, _mm_unpackhi_epi8((__m128i)seed, zero));
  return (Bytes)_mm_packus_epi16(low, high);  // the unsigned saturation holds them to 0..255
#elif ZOR_WASM
  v128_t low = wasm_i16x8_narrow_i32x4((v128_t)noise[0], (v128_t)noise[1]);
  v128_t high = wasm_i16x8_narrow_i32x4((v128_t)noise[2], (v128_t)noise[3]);
  low = wasm_i16x8_add(low, wasm_u16x8_extend_low_u8x16((v128_t)seed));
  high = wasm_i16x8_add(high, wasm_u16x8_extend_high_u8x16((v128_t)seed));
  return (Bytes)wasm_u8x16_narrow_i16x8(low, high);
#else
  Bytes out;
  for (int i = 0; i < kVectorBytes; ++i) {
    int v = seed[i] + noise[i / kDrawLanes][i % kDrawLanes];
    out[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return out;
#endif
}

// kVectorBytes pixels at `out` from the kVectorBytes + 2 bytes b[] that
// start 319 bytes on: pixel j is b[j] + 3 b[j+1] + b[j+2] over 5, rounded,
// less the cooling but at least 0. The bytes are read as pairs at b, b + 1
// and b + 2: lane m holds b[2m], b[2m+1] in the first, b[2m+1], b[2m+2] in
// the second, b[2m+2], b[2m+3] in the third, so both pixels of a lane come
// from them with no widening.
template <bool kCooled>
ZOR_VECTOR_TARGET [[gnu::always_inline]] inline void PropagateVector(uint8_t* out) {
  Pairs near, far;
  std::memcpy(&near, out + 319, sizeof near);
  std::memcpy(&far, out + 321, sizeof far);
  Sums even, odd;
  SumPairs(near, far, even, odd);
  Bytes result = (Bytes)((Pairs)Fifths(even) | (Pairs)Fifths(odd) << 8);
  if (kCooled) result = Cool(result);
  std::memcpy(out, &result, sizeof result);
}

// What the black-row test learns about a cooled row from its sources: its
// pixels 0..318 cool to 0 this step when every source is at most 10 (each sum
// is then at most 50 and its fifth at most 10). The sources are the row's own
// last byte (pixel 0's left neighbour below, as the rows run on into each
// other; below the top row the test of the row above has seen it) and the
// whole row below, which may also be all 0 already.
struct RowBelow {
  bool cools_to_black;
  bool black;
};

ZOR_VECTOR_TARGET [[gnu::always_inline]] inline RowBelow LookBelow(const uint8_t* row) {
  constexpr uint8_t kLimit = 10;
  const uint8_t* below = row + kFireWidth;
  // Two running maxima, so that the loads are not all one chain.
  Bytes highest[2];
  std::memcpy(&highest[0], below, sizeof(Bytes));
  std::memcpy(&highest[1], below + kVectorBytes, sizeof(Bytes));
#pragma GCC unroll 20
  for (int x = 2 * kVectorBytes; x < kFireWidth; x += kVectorBytes) {
    Bytes next;
    std::memcpy(&next, below + x, sizeof next);
    Bytes& m = highest[x / kVectorBytes % 2];
    m = m > next ? m : next;
  }
  Bytes all = highest[0] > highest[1] ? highest[0] : highest[1];
  typedef uint64_t Words __attribute__((vector_size(kVectorBytes)));
  Words words = (Words)all, over = (Words)(all > kLimit);
  uint64_t any = 0, any_over = 0;
  for (int i = 0; i < kVectorBytes / 8; ++i) {
    any |= words[i];
    any_over |= over[i];
  }
  return {any_over == 0 && row[kFireWidth - 1] <= kLimit, any == 0};
}

// Pixels 0..318 of a row as whole vectors, the last one ending on pixel
// 318: it redoes a few pixels of the one before from the same sources, to
// the same values, and column 319, which no step changes, is never stored.
template <bool kCooled>
ZOR_VECTOR_TARGET [[gnu::always_inline]] inline void PropagateRow(uint8_t* row) {
  // Two vectors an iteration: gcc then overlaps one's loads with the other's
  // arithmetic (a tenth faster); clang does as well either way.
#pragma GCC unroll 2
  for (int x = 0; x < kFireWidth - kVectorBytes; x += kVectorBytes) PropagateVector<kCooled>(row + x);
  PropagateVector<kCooled>(row + kFireWidth - 1 - kVectorBytes);
}

// The whole step: the seed row's fuel, then the rows top to bottom. Pixel p
// reads p + 319, p + 320 and p + 321, the row below and the last byte of its
// own row, none of them stored yet, so the rows go in place.
ZOR_VECTOR_TARGET void Step(uint8_t* block, uint32_t& state) {
  uint32_t start = state;
  uint8_t* seed_row = block + kSeedRowOffset;
  for (int x = 0; x < kFireWidth; x += kVectorBytes) {
    Noise noise[4];
    for (int i = 0; i < 4; ++i) {
      int draw = x + i * kDrawLanes;
      Draws increment;
      std::memcpy(&increment, &kJumps.increment[draw], sizeof increment);
      NoiseLanes((TimesState(draw, start) + increment) & kRandomMask, noise[i]);
    }
    Bytes seed;
    std::memcpy(&seed, seed_row + x, sizeof seed);
    seed = AddNoise(seed, noise);
    std::memcpy(seed_row + x, &seed, sizeof seed);
  }
  state = (kJumps.multiplier[kFireWidth - 1] * start + kJumps.increment[kFireWidth - 1]) & kRandomMask;

  uint8_t* pixels = block + kImageHeaderBytes;
  static_assert(kFireWidth % kVectorBytes == 0);
  // The flames die out well below the top, so the rows above them are black
  // in almost every frame: they are cleared without the arithmetic, from the
  // top down to the first row that may still burn. A row already black (as
  // the test of the row above it found) is left as it is.
  int black_rows = 0;
  for (bool black = false; black_rows < kCooledRows; ++black_rows) {
    uint8_t* row = pixels + kFireWidth * black_rows;
    RowBelow below = LookBelow(row);
    if (!below.cools_to_black) break;
    if (!black) {
      const Bytes zero{};
      for (int x = 0; x < kFireWidth - kVectorBytes; x += kVectorBytes)
        std::memcpy(row + x, &zero, sizeof zero);
      std::memcpy(row + kFireWidth - 1 - kVectorBytes, &zero, sizeof zero);
    }
    black = below.black;
  }
  for (int y = black_rows; y < kCooledRows; ++y) PropagateRow<true>(pixels + kFireWidth * y);
  for (int y = kCooledRows; y < kFireRows; ++y) PropagateRow<false>(pixels + kFireWidth * y);
}

#undef ZOR_AVX2
#undef ZOR_SSE2
#undef ZOR_NEON
#undef ZOR_WASM
