#include "fire/fire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fire/fire_rules.h"
#include "tests/support/fire_reference.h"

#ifndef ZOR_FIRE_PLAIN
#include "fire/simd/simd_step.h"

// The vector step with every instruction-set helper in its generic form, as
// a processor the kernel names none for would run it.
namespace zor::fire::simd::generic {
#define ZOR_VECTOR_BYTES 16
#define ZOR_VECTOR_TARGET
#define ZOR_VECTOR_GENERIC
#include "fire/simd/vector_step.h"
#undef ZOR_VECTOR_GENERIC
#undef ZOR_VECTOR_TARGET
#undef ZOR_VECTOR_BYTES
}  // namespace zor::fire::simd::generic
#endif

namespace zor {
namespace {

#ifndef ZOR_FIRE_PLAIN
void GenericStep(FireBlock& block, RandomState& random) {
  fire::simd::generic::Step(block.data(), random.state);
}
#endif

void ResetFire(double seed) {
  FireBuffer.fill(0);
  FireBuffer[0] = 0x00;  // header 2560, 49 as the capture writes it
  FireBuffer[1] = 0x0A;
  FireBuffer[2] = 49;
  RandomSource.state = kRandomStart;
  SeedRandom(seed);
}

TEST(RandomSource, SeedsFromTheUpperWordsOfTheDouble) {
  struct Case {
    double seed;
    uint32_t state;
  };
  for (Case c : {Case{0.0, 0x000000}, Case{3600.0, 0x60AC00}, Case{1.0, 0x3FF000}}) {
    RandomSource.state = kRandomStart;
    SeedRandom(c.seed);
    EXPECT_EQ(RandomSource.state, c.state) << c.seed;
  }
  // The low byte survives a seeding.
  RandomSource.state = 0x1234AB;
  SeedRandom(0.0);
  EXPECT_EQ(RandomSource.state, 0x0000ABu);
}

TEST(RandomSource, AdvancesBeforeEachValue) {
  RandomSource.state = kRandomStart;
  SeedRandom(0.0);
  const struct {
    uint32_t state;
    float value;
  } steps[] = {{0xC39EC3, 0.764141262f}, {0x5B8E7A, 0.35764277f}, {0x1B5B55, 0.106862366f}};
  for (const auto& step : steps) {
    const float r = NextRandom();
    EXPECT_EQ(RandomSource.state, step.state);
    EXPECT_EQ(r, step.value);
  }
  RandomSource.state = kRandomStart;
  SeedRandom(3600.0);
  EXPECT_EQ(NextRandom(), 5348035.0f / 16777216.0f);
}

TEST(ReferenceRules, NoiseAndDivisionFollowTheRoundingTable) {
  struct NoiseCase {
    uint32_t k;
    int noise;
  };
  const NoiseCase noise[] = {{0, -40},        {104857, -40},  {104858, -39},  {1u << 19, -38},
                             {15u << 19, -2}, {1u << 23, 0},  {17u << 19, 2}, {31u << 19, 38},
                             {16672359, 40},  {16672358, 39}, {16777215, 40}};
  for (NoiseCase c : noise) {
    EXPECT_EQ(reference::Fire::Noise(static_cast<float>(c.k) / 16777216.0f), c.noise) << c.k;
  }
  const int sums[][2] = {{0, 0}, {2, 0}, {3, 1}, {7, 1}, {8, 2}, {52, 10}, {53, 11}, {1275, 255}};
  for (const auto& s : sums) EXPECT_EQ(reference::Fire::Divide(s[0]), s[1]) << s[0];
}

TEST(FireStep, FirstStepFromSeedZero) {
  ResetFire(0.0);
  FireStep();
  const uint8_t* seed = &FireBuffer[kSeedRowOffset];
  const uint8_t* row48 = &FireBuffer[kImageHeaderBytes + 48 * kFireWidth];
  const uint8_t seed_head[] = {21, 0, 0, 17, 0, 3, 18, 9};
  const uint8_t seed_tail[] = {22, 32, 1, 0};
  const uint8_t row_head[] = {13, 4, 3, 10, 4, 5, 13, 9};
  const uint8_t row_tail[] = {20, 24, 7, 0};
  EXPECT_EQ(0, std::memcmp(seed, seed_head, 8));
  EXPECT_EQ(0, std::memcmp(seed + 316, seed_tail, 4));
  EXPECT_EQ(0, std::memcmp(row48, row_head, 8));
  EXPECT_EQ(0, std::memcmp(row48 + 316, row_tail, 4));
  for (int i = kImageHeaderBytes; i < kImageHeaderBytes + 48 * kFireWidth; ++i)
    ASSERT_EQ(FireBuffer[i], 0) << i;
  // Exactly 320 draws per step.
  reference::Fire model;
  model.state = 0;
  for (int i = 0; i < 320; ++i) model.Next();
  EXPECT_EQ(RandomSource.state, model.state);
}

TEST(FireStep, RisesOneRowPerStepAndKeepsHeaderAndLastColumn) {
  ResetFire(3600.0);
  for (int n = 1; n <= 60; ++n) {
    FireStep();
    if (n < kFireRows) {
      for (int y = 0; y < kFireRows - n; ++y) {
        for (int x = 0; x < kFireWidth; ++x) {
          ASSERT_EQ(FireBuffer[kImageHeaderBytes + y * kFireWidth + x], 0) << n << " " << y << " " << x;
        }
      }
    }
    EXPECT_EQ(FireBuffer[0] | FireBuffer[1] << 8, 2560);
    EXPECT_EQ(FireBuffer[2] | FireBuffer[3] << 8, 49);
    for (int y = 0; y < kFireRows; ++y) ASSERT_EQ(FireBuffer[kImageHeaderBytes + y * kFireWidth + 319], 0);
  }
}

// Every exact integer form against the literal rule it replaces, over the
// whole of its input range.
TEST(FireRules, NoiseMatchesTheDoubleRuleForEveryGeneratorState) {
  for (uint32_t k = 0; k <= kRandomMask; ++k) {
    int expected = reference::Fire::Noise(static_cast<float>(k) / 16777216.0f);
    if (fire::NoiseFromState(k) != expected) FAIL() << "state " << k << ": expected " << expected;
  }
}

TEST(FireRules, DivisionMatchesRoundingForEverySumInEveryRow) {
  for (int sum = 0; sum <= 1275; ++sum) {
    int rounded = reference::Fire::Divide(sum);
    EXPECT_EQ(fire::RoundedFifth(static_cast<uint16_t>(sum)), rounded) << sum;
    EXPECT_EQ(fire::DivideBy5(static_cast<uint16_t>(sum + 2)), rounded) << sum;
  }
  // The high multiply divides exactly up to the end of its stated range.
  for (int n = 0; n < 16384; ++n) ASSERT_EQ(fire::DivideBy5(static_cast<uint16_t>(n)), n / 5) << n;
}

#ifndef ZOR_FIRE_PLAIN
TEST(FireRules, JumpTableMatchesSingleDraws) {
  for (uint32_t start : {0x000000u, 0x050000u, 0x60AC00u, 0xFFFFFFu, 0x123457u}) {
    reference::Fire model;
    model.state = start;
    for (int k = 0; k < kFireWidth; ++k) {
      model.Next();
      uint32_t jumped =
          (fire::simd::kJumps.multiplier[k] * start + fire::simd::kJumps.increment[k]) & kRandomMask;
      ASSERT_EQ(jumped, model.state) << start << " draw " << k + 1;
    }
  }
}
#endif

// Where the fire starts: a seed from the start state and a blank band as the
// demo has it, or any generator state and any block contents, which puts
// non-zero bytes in column 319 and the header and drives every sum to its ends.
struct FireStart {
  const char* name;
  double seed;  // used when `state` is kSeeded
  uint32_t state;
  enum Fill { kBlank, kNoise, kFull } fill;
};
constexpr uint32_t kSeeded = ~0u;

void PrintTo(const FireStart& start, std::ostream* os) { *os << start.name; }

// The demo's step, the plain one and every vector width this processor
// runs, each with a block and generator of its own.
struct Width {
  const char* name;
  void (*step)(FireBlock&, RandomState&);
  FireBlock block;
  RandomState random;
};

std::vector<Width> Widths() {
  std::vector<Width> widths = {{"FireStepOn", FireStepOn, {}, {}}, {"plain", FireStepPlain, {}, {}}};
#ifndef ZOR_FIRE_PLAIN
  widths.push_back({"generic", GenericStep, {}, {}});
  for (const fire::simd::VectorWidth& w : fire::simd::VectorWidths())
    widths.push_back({w.name, w.step, {}, {}});
#endif
  return widths;
}

class FireStepEquivalence : public ::testing::TestWithParam<FireStart> {};

// The step in each width this processor runs, and the demo's own, against the
// literal rules: every byte of the block and the generator state equal after
// every frame.
TEST_P(FireStepEquivalence, EveryWidthMatchesTheLiteralRules) {
  constexpr int kFrames = 3000;
  const FireStart& start = GetParam();
  reference::Fire model;
  if (start.state == kSeeded) {
    model.Seed(start.seed);
  } else {
    model.state = start.state;
  }
  uint32_t noise = 0x2545F491u;
  for (std::size_t i = 0; i < model.block.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    model.block[i] = start.fill == FireStart::kFull    ? 255
                     : start.fill == FireStart::kNoise ? static_cast<uint8_t>(noise >> 24)
                                                       : 0;
  }
  if (start.fill == FireStart::kBlank) {
    model.block[1] = 0x0A;  // header 2560, 49 as the capture writes it
    model.block[2] = 49;
  }

  std::vector<Width> widths = Widths();
  for (Width& w : widths) {
    std::copy(model.block.begin(), model.block.end(), w.block.begin());
    w.random.state = model.state;
  }
  for (int frame = 1; frame <= kFrames; ++frame) {
    model.Step();
    for (Width& w : widths) {
      w.step(w.block, w.random);
      ASSERT_EQ(w.random.state, model.state) << w.name << " frame " << frame;
      auto [mine, theirs] = std::mismatch(w.block.begin(), w.block.end(), model.block.begin());
      ASSERT_TRUE(mine == w.block.end())
          << w.name << " frame " << frame << ": offset " << (mine - w.block.begin()) << " is " << int{*mine}
          << ", the rules give " << int{*theirs};
    }
  }
}

// The rows above the flames are cleared without the arithmetic when all
// their sources are at most 10. A little warmth at the edges of that test
// must still burn through, and a row at the limit must still be cleared.
TEST(FireStep, WarmthInTheBlackRowsBurnsAsTheRulesSay) {
  struct Warm {
    const char* name;
    int row, first, last, value;  // row's columns first..last set to value
  };
  const Warm cases[] = {
      {"three just above the limit", 6, 100, 102, 11},    // row 5: (11 + 33 + 11) / 5 - 10 = 1
      {"the top row's own last byte", 0, 319, 319, 255},  // pixel 0's left source below
      {"the last byte of the row below", 6, 319, 319, 255},
      {"a whole row at the limit", 6, 0, 319, 10},        // row 5 cools to 0, row 6 itself clears
      {"the row below the cooled ones", 31, 0, 319, 10},  // row 30 does not cool: 10
  };
  for (const Warm& c : cases) {
    reference::Fire model;
    model.state = 0x123456;
    for (int x = c.first; x <= c.last; ++x) model.block[kImageHeaderBytes + kFireWidth * c.row + x] = c.value;
    std::vector<Width> widths = Widths();
    for (Width& w : widths) {
      std::copy(model.block.begin(), model.block.end(), w.block.begin());
      w.random.state = model.state;
    }
    model.Step();
    for (Width& w : widths) {
      w.step(w.block, w.random);
      auto [mine, theirs] = std::mismatch(w.block.begin(), w.block.end(), model.block.begin());
      EXPECT_TRUE(mine == w.block.end())
          << c.name << ", " << w.name << ": offset " << (mine - w.block.begin()) << " is " << int{*mine}
          << ", the rules give " << int{*theirs};
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    FromManyStarts, FireStepEquivalence,
    ::testing::Values(FireStart{"Seed0", 0.0, kSeeded, FireStart::kBlank},
                      FireStart{"Seed1", 1.0, kSeeded, FireStart::kBlank},
                      FireStart{"OneOClock", 3600.0, kSeeded, FireStart::kBlank},
                      FireStart{"JustAfterMidnight", static_cast<double>(0.01f), kSeeded, FireStart::kBlank},
                      FireStart{"Noon", static_cast<double>(43199.99f), kSeeded, FireStart::kBlank},
                      FireStart{"LastTick", static_cast<double>(86399.99f), kSeeded, FireStart::kBlank},
                      FireStart{"Afternoon", static_cast<double>(55555.55f), kSeeded, FireStart::kBlank},
                      FireStart{"Morning", static_cast<double>(12345.67f), kSeeded, FireStart::kBlank},
                      FireStart{"Early", 777.5, kSeeded, FireStart::kBlank},
                      FireStart{"Evening", static_cast<double>(70000.25f), kSeeded, FireStart::kBlank},
                      FireStart{"TopStateNoise", 0, 0xFFFFFF, FireStart::kNoise},
                      FireStart{"OddStateNoise", 0, 0xABCDEF, FireStart::kNoise},
                      FireStart{"StateOneFull", 0, 0x000001, FireStart::kFull},
                      FireStart{"StartStateFull", 0, kRandomStart, FireStart::kFull}),
    [](const ::testing::TestParamInfo<FireStart>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor
