#include "fire/fire.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/fire_reference.h"

namespace zor {
namespace {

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
  const uint32_t states[] = {0xC39EC3, 0x5B8E7A, 0x1B5B55};
  for (uint32_t s : states) {
    float r = NextRandom();
    EXPECT_EQ(RandomSource.state, s);
    EXPECT_EQ(r, static_cast<float>(s) / 16777216.0f);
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
  const uint8_t* row48 = &FireBuffer[kFirePixelsOffset + 48 * kFireWidth];
  const uint8_t seed_head[] = {21, 0, 0, 17, 0, 3, 18, 9};
  const uint8_t seed_tail[] = {22, 32, 1, 0};
  const uint8_t row_head[] = {13, 4, 3, 10, 4, 5, 13, 9};
  const uint8_t row_tail[] = {20, 24, 7, 0};
  EXPECT_EQ(0, std::memcmp(seed, seed_head, 8));
  EXPECT_EQ(0, std::memcmp(seed + 316, seed_tail, 4));
  EXPECT_EQ(0, std::memcmp(row48, row_head, 8));
  EXPECT_EQ(0, std::memcmp(row48 + 316, row_tail, 4));
  for (int i = kFirePixelsOffset; i < kFirePixelsOffset + 48 * kFireWidth; ++i)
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
          ASSERT_EQ(FireBuffer[kFirePixelsOffset + y * kFireWidth + x], 0) << n << " " << y << " " << x;
        }
      }
    }
    EXPECT_EQ(FireBuffer[0] | FireBuffer[1] << 8, 2560);
    EXPECT_EQ(FireBuffer[2] | FireBuffer[3] << 8, 49);
    for (int y = 0; y < kFireRows; ++y) ASSERT_EQ(FireBuffer[kFirePixelsOffset + y * kFireWidth + 319], 0);
  }
}

// The step the demo runs, against the literal rules, byte for byte and state
// for state, over long runs from many seeds.
TEST(FireStep, MatchesTheLiteralRules) {
  const double seeds[] = {0.0, 1.0, 3600.0, 0.01, 43199.99, 86399.99, 12345.67, 777.5};
  for (double seed : seeds) {
    ResetFire(seed);
    reference::Fire model;
    std::memcpy(model.block.data(), FireBuffer.data(), 4);
    model.Seed(seed);
    for (int frame = 0; frame < 2000; ++frame) {
      FireStep();
      model.Step();
      ASSERT_EQ(RandomSource.state, model.state) << seed << " frame " << frame;
      ASSERT_EQ(0, std::memcmp(FireBuffer.data(), model.block.data(), kFireBufferBytes))
          << seed << " frame " << frame;
    }
  }
}

}  // namespace
}  // namespace zor
