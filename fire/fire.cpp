#include "fire/fire.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "fire/fire_rules.h"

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
namespace {

// Pixels per propagation chunk. A row's 319 pixels are nine chunks and a
// tenth that ends on pixel 318 and overlaps the ninth by one pixel, which it
// rewrites with the same value: its sources are in the row below and in
// column 319, neither of which the row's own stores touch.
constexpr int kChunk = 32;
constexpr int kLastChunkStart = kFireWidth - 1 - kChunk;  // 287

// Fuel: the 320 draws as independent lanes, each seed-row byte walking by
// its noise between 0 and 255.
[[gnu::always_inline]] inline void AddFuel(uint8_t* __restrict seed_row, uint32_t start) {
  for (int x = 0; x < kFireWidth; ++x) {
    uint32_t k = (kJumps.multiplier[x] * start + kJumps.increment[x]) & kRandomMask;
    int v = seed_row[x] + NoiseFromState(k);
    seed_row[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

// Two neighbouring bytes as one 16-bit lane, the first in the low half.
static_assert(std::endian::native == std::endian::little, "pairs of pixels are read as little-endian lanes");
[[gnu::always_inline]] inline uint16_t LoadPair(const uint8_t* p) {
  uint16_t pair;
  std::memcpy(&pair, p, sizeof pair);
  return pair;
}
[[gnu::always_inline]] inline void StorePair(uint8_t* p, uint16_t pair) {
  std::memcpy(p, &pair, sizeof pair);
}

// kChunk pixels at `out` from the kChunk + 2 bytes b[] at `below_left`,
// 319 bytes on: the row below (and, for pixel 0, column 319 of the same
// row), never a byte this chunk stores. Pixel j is b[j] + 3 b[j+1] + b[j+2]
// over 5. The pixels go in pairs, one 16-bit lane each, so that no lane is
// ever widened or narrowed: for the pair at j = i, i+1 the pairs of b loaded
// at i, i+1 and i+2 hold b[i] in the low half and b[i+1], b[i+2], b[i+3] in
// the high halves, and both pixels share b[i+1] + b[i+2].
template <int kCooling>
[[gnu::always_inline]] inline void PropagateChunk(const uint8_t* __restrict below_left,
                                                  uint8_t* __restrict out) {
  for (int i = 0; i < kChunk; i += 2) {
    uint16_t first = LoadPair(below_left + i);
    auto b0 = static_cast<int16_t>(first & 0xFF), b1 = static_cast<int16_t>(first >> 8);
    auto b2 = static_cast<int16_t>(LoadPair(below_left + i + 1) >> 8);
    auto b3 = static_cast<int16_t>(LoadPair(below_left + i + 2) >> 8);
    auto shared = static_cast<int16_t>(b1 + b2 + DivisionOffset(kCooling));
    auto even = static_cast<int16_t>(b0 + 2 * b1 + shared);
    auto odd = static_cast<int16_t>(b3 + 2 * b2 + shared);
    if (kCooling != 0) {
      even = std::max<int16_t>(even, 0);
      odd = std::max<int16_t>(odd, 0);
    }
    uint16_t low = DivideBy5(static_cast<uint16_t>(even)), high = DivideBy5(static_cast<uint16_t>(odd));
    StorePair(out + i, static_cast<uint16_t>(low | high << 8));
  }
}

// Rows first to last, in place: row y reads only row y + 1 (still as the
// previous step left it, or the seed row just fuelled) and its own column 319.
template <int kCooling>
[[gnu::always_inline]] inline void PropagateRows(uint8_t* block, int first, int end) {
  for (int y = first; y < end; ++y) {
    uint8_t* row = block + kFirePixelsOffset + kFireWidth * y;
    for (int x = 0; x < kLastChunkStart; x += kChunk) PropagateChunk<kCooling>(row + x + 319, row + x);
    PropagateChunk<kCooling>(row + kLastChunkStart + 319, row + kLastChunkStart);
  }
}

[[gnu::always_inline]] inline void Step(FireBlock& block, RandomState& random) {
  uint32_t start = random.state;
  AddFuel(block.data() + kSeedRowOffset, start);
  random.state = (kJumps.multiplier[kFireWidth - 1] * start + kJumps.increment[kFireWidth - 1]) & kRandomMask;
  PropagateRows<10>(block.data(), 0, 30);  // the top 30 rows cool by 10
  PropagateRows<0>(block.data(), 30, kFireRows);
}

}  // namespace

void FireStepPortable(FireBlock& block, RandomState& random) { Step(block, random); }

#if defined(__x86_64__)
[[gnu::target("avx2")]] void FireStepAvx2(FireBlock& block, RandomState& random) { Step(block, random); }
bool AvxAvailable() { return __builtin_cpu_supports("avx2"); }
#else
void FireStepAvx2(FireBlock& block, RandomState& random) { Step(block, random); }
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
