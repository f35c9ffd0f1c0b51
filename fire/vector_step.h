// The fire step over vectors of ZOR_VECTOR_BYTES bytes. fire.cpp includes
// this file once for each width it builds, inside a namespace of its own,
// with ZOR_VECTOR_TARGET the target attribute of that width's instruction
// set (empty for the build's own baseline). The algorithm is written once in
// the compilers' vector extensions; the few operations that plain vector
// code does not turn into the one instruction each set has for them (a
// byte-pair multiply-add, a rounding 16-bit high multiply, a saturating
// subtract) pick it here by instruction set, with a generic form for others.
//
// No pragma once: included once per width on purpose.

constexpr int kVectorBytes = ZOR_VECTOR_BYTES;

// The same bytes as 16-bit lanes of two pixels each, the first pixel in the
// low half; as signed sums; and as single pixels.
typedef uint16_t Pairs __attribute__((vector_size(kVectorBytes)));
typedef int16_t Sums __attribute__((vector_size(kVectorBytes)));
typedef uint8_t Bytes __attribute__((vector_size(kVectorBytes)));

// What SumPairs adds to every sum for Fifths: 2 where Fifths divides by a
// plain high multiply, which needs S + 2 (added once there for both sums),
// 0 where a rounding multiply does that part.
#if (defined(__x86_64__) && ZOR_VECTOR_BYTES == 32) || defined(__ARM_NEON) || defined(__wasm_simd128__)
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
#if defined(__x86_64__) && ZOR_VECTOR_BYTES == 32
  // A byte-pair multiply-add by 1 and 3 (or 3 and 1) does two terms at once.
  even = (Sums)_mm256_maddubs_epi16((__m256i)near, _mm256_set1_epi16(3 << 8 | 1)) + (Sums)(far & 0xFF);
  odd = (Sums)_mm256_maddubs_epi16((__m256i)far, _mm256_set1_epi16(1 << 8 | 3)) + (Sums)(near >> 8);
#elif defined(__wasm_simd128__)
  // A 16-bit multiply by 3 is one instruction here, and cheaper than sharing.
  even = (Sums)(near & 0xFF) + (Sums)(near >> 8) * 3 + (Sums)(far & 0xFF);
  odd = (Sums)(near >> 8) + (Sums)(far & 0xFF) * 3 + (Sums)(far >> 8);
#elif defined(__x86_64__) && ZOR_VECTOR_BYTES == 16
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
#if defined(__x86_64__) && ZOR_VECTOR_BYTES == 32
  return (Sums)_mm256_mulhrs_epi16((__m256i)s, _mm256_set1_epi16(6554));
#elif defined(__x86_64__) && ZOR_VECTOR_BYTES == 16
  return (Sums)_mm_mulhi_epu16((__m128i)s, _mm_set1_epi16(13108));
#elif defined(__ARM_NEON) && ZOR_VECTOR_BYTES == 16
  return (Sums)vqrdmulhq_n_s16((int16x8_t)s, 6554);
#elif defined(__wasm_simd128__) && ZOR_VECTOR_BYTES == 16
  return (Sums)wasm_i16x8_q15mulr_sat((v128_t)s, wasm_i16x8_splat(6554));
#else
  typedef uint32_t Wide __attribute__((vector_size(2 * kVectorBytes)));
  return __builtin_convertvector((__builtin_convertvector(s, Wide) * 13108u) >> 16, Sums);
#endif
}

// max(p - 10, 0) for every pixel: the cooling of the top rows.
ZOR_VECTOR_TARGET [[gnu::always_inline]] inline Bytes Cool(Bytes p) {
#if defined(__x86_64__) && ZOR_VECTOR_BYTES == 32
  return (Bytes)_mm256_subs_epu8((__m256i)p, _mm256_set1_epi8(10));
#elif defined(__x86_64__) && ZOR_VECTOR_BYTES == 16
  return (Bytes)_mm_subs_epu8((__m128i)p, _mm_set1_epi8(10));
#elif defined(__ARM_NEON) && ZOR_VECTOR_BYTES == 16
  return (Bytes)vqsubq_u8((uint8x16_t)p, vdupq_n_u8(10));
#elif defined(__wasm_simd128__) && ZOR_VECTOR_BYTES == 16
  return (Bytes)wasm_u8x16_sub_sat((v128_t)p, wasm_u8x16_splat(10));
#else
  return p < 10 ? 0 : p - 10;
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

// The whole step. The 49 rows are one run of pixels from offset 4: pixel p
// reads p + 319, p + 320 and p + 321, always at least 319 bytes ahead of
// anything stored so far, so the rows go first to last in place as one
// stream of vectors. The stream also stores into column 319, which no step
// changes; those 49 bytes are kept aside and put back. The stream stops a
// vector short of the end, whose bytes it would read one past the block;
// the last vector instead ends on pixel 318 of row 48, rewriting one pixel
// of the one before with the same value (its sources are the seed row).
ZOR_VECTOR_TARGET void Step(uint8_t* block, uint32_t& state) {
  uint32_t start = state;
  uint8_t* seed_row = block + kSeedRowOffset;
  // Sixteen draws at a time: clang's own choice on the baseline is four,
  // which costs that width a sixteenth of its step.
#if defined(__clang__)
#pragma clang loop vectorize_width(16)
#endif
  for (int x = 0; x < kFireWidth; ++x) {
    uint32_t k = (kJumps.multiplier[x] * start + kJumps.increment[x]) & kRandomMask;
    int v = seed_row[x] + NoiseFromState(k);
    seed_row[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  state = (kJumps.multiplier[kFireWidth - 1] * start + kJumps.increment[kFireWidth - 1]) & kRandomMask;

  uint8_t* pixels = block + kFirePixelsOffset;
  uint8_t last_column[kFireRows];
  for (int y = 0; y < kFireRows; ++y) last_column[y] = pixels[kFireWidth * y + kFireWidth - 1];
  constexpr int kCooledBytes = kFireWidth * 30;  // the top 30 rows cool by 10
  constexpr int kStreamEnd = kFireWidth * kFireRows - kVectorBytes;
  static_assert(kCooledBytes % kVectorBytes == 0 && kStreamEnd % kVectorBytes == 0);
  // Two vectors an iteration: gcc then overlaps one's loads with the other's
  // arithmetic (a tenth faster); clang does as well either way.
#pragma GCC unroll 2
  for (int p = 0; p < kCooledBytes; p += kVectorBytes) PropagateVector<true>(pixels + p);
#pragma GCC unroll 2
  for (int p = kCooledBytes; p < kStreamEnd; p += kVectorBytes) PropagateVector<false>(pixels + p);
  PropagateVector<false>(pixels + kFireWidth * kFireRows - 1 - kVectorBytes);
  for (int y = 0; y < kFireRows; ++y) pixels[kFireWidth * y + kFireWidth - 1] = last_column[y];
}
