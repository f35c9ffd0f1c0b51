// The fire step built for another processor: as the page runs it
// (WebAssembly SIMD, fire_step_wasm.js in Node.js), as ARM runs it (NEON,
// under user-mode emulation), or with the plain step alone (ZOR_FIRE_PLAIN).
//
//   <program> check   every byte and the generator state against the literal
//                     rules after every frame, from several starts; exit
//                     status 1 on a mismatch
//   <program> bench   the median time of one step, in ns
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fire/fire.h"
#include "tests/support/fire_reference.h"

namespace zor {
namespace {

struct Start {
  const char* name;
  double seed;
  bool noise;  // the block full of noise instead of blank
  uint32_t state;
};

constexpr Start kStarts[] = {
    {"seed 0", 0.0, false, kRandomStart},
    {"one o'clock", 3600.0, false, kRandomStart},
    {"last tick", static_cast<double>(86399.99f), false, kRandomStart},
    {"noise, top state", 0.0, true, 0xFFFFFF},
    {"noise, odd state", 0.0, true, 0xABCDEF},
};

// The demo's step (the vector one where built) and the plain one.
struct Step {
  const char* name;
  void (*step)(FireBlock&, RandomState&);
};
constexpr Step kSteps[] = {{"FireStep", FireStepOn}, {"plain", FireStepPlain}};

// 1 when the step leaves the rules within `frames` frames from `start`.
int CheckFrom(const Start& start, const Step& step, int frames) {
  reference::Fire model;
  model.state = start.state;
  if (!start.noise) model.Seed(start.seed);
  uint32_t noise = 0x2545F491u;
  for (uint8_t& b : model.block) {
    noise = noise * 1664525u + 1013904223u;
    b = start.noise ? static_cast<uint8_t>(noise >> 24) : 0;
  }
  FireBlock block;
  std::copy(model.block.begin(), model.block.end(), block.begin());
  RandomState random{model.state};
  for (int frame = 1; frame <= frames; ++frame) {
    model.Step();
    step.step(block, random);
    auto [mine, theirs] = std::mismatch(block.begin(), block.end(), model.block.begin());
    if (mine != block.end() || random.state != model.state) {
      std::printf("%s, %s, frame %d: offset %d is %d, the rules give %d; state %06X, the rules give %06X\n",
                  step.name, start.name, frame, static_cast<int>(mine - block.begin()),
                  mine == block.end() ? -1 : int{*mine}, mine == block.end() ? -1 : int{*theirs},
                  random.state, model.state);
      return 1;
    }
  }
  std::printf("%s, %s: %d frames exact\n", step.name, start.name, frames);
  return 0;
}

int Check(int frames) {
  int failures = 0;
  for (const Step& step : kSteps) {
    for (const Start& start : kStarts) failures += CheckFrom(start, step, frames);
  }
  return failures == 0 ? 0 : 1;
}

int Bench() {
  FireBlock block{};
  RandomState random;
  for (int i = 0; i < 500; ++i) FireStepOn(block, random);  // flames to their full height
  constexpr int kSteps = 20000, kRepetitions = 21;
  std::vector<double> ns;
  for (int r = 0; r < kRepetitions; ++r) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSteps; ++i) FireStepOn(block, random);
    std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    ns.push_back(elapsed.count() / kSteps);
  }
  std::sort(ns.begin(), ns.end());
  unsigned sum = 0;
  for (uint8_t b : block) sum += b;  // keeps the steps from being optimised away
  std::printf("wasm FireStep median %.1f ns (%u)\n", ns[ns.size() / 2], sum);
  return 0;
}

}  // namespace
}  // namespace zor

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "check") == 0) return zor::Check(3000);
  if (argc == 2 && std::strcmp(argv[1], "bench") == 0) return zor::Bench();
  std::fprintf(stderr, "usage: %s check|bench\n", argv[0]);
  return 2;
}
