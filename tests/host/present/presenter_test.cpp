// The presenter: which frames every host shows and when, against a held
// clock; what the capture takes; the speed steps and title.
#include "host/present/presenter.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fakes.h"

namespace zor::host {
namespace {

// A host as every real one uses the presenter: what it hands out is drawn.
class PresentingHost final : public testing::FakeHost {
 public:
  explicit PresentingHost(double most_per_second) : presenter(frames, most_per_second) {}
  FrameTaker frames;
  Presenter presenter;
  bool can_show = true;
  std::vector<double> shown_at;  // the due time of each frame shown
  testing::FakeMonotonic* clock = nullptr;
  double work_s = 0.0005;  // each frame's own time
  void FrameDue(platform::Pc& pc, double due_s) override {
    FakeHost::FrameDue(pc, due_s);
    if (presenter.FrameDue(pc, due_s, can_show) != nullptr) shown_at.push_back(due_s);
    clock->now += work_s;
  }
};

TEST(Presenter, ShowsEveryDueFrameUpToItsRateAndOnABeatAbove) {
  struct Case {
    double fps;              // the PC's speed
    double most_per_second;  // the host's most pictures a second
    int frames;              // finished in the run
    int shown;               // of them shown
  };
  const Case cases[] = {
      {10, 70, 20, 20},                    // slow: every frame
      {70, 70, 140, 140},                  // at the rate: every frame
      {140, 70, 280, 140},                 // twice as fast: every second frame
      {280, 70, 560, 140},                 // four times: every fourth
      {140, 144, 280, 280},                // a faster display keeps up
      {platform::kMaxSpeed, 70, 4000, 0},  // flat out: one a beat (set below)
  };
  for (const Case& c : cases) {
    testing::FakeMonotonic clock;
    PresentingHost host(c.most_per_second);
    host.clock = &clock;
    platform::Pc pc({.host = &host, .monotonic = &clock, .frames_per_second = c.fps});
    const double start = clock.now;
    for (int i = 0; i < c.frames; ++i) pc.FinishFrame();
    const double seconds = clock.now - start;
    if (c.fps == platform::kMaxSpeed) {
      // 4000 frames of 0.5 ms: two seconds, 70 beats a second.
      EXPECT_NEAR(static_cast<double>(host.shown_at.size()), seconds * 70, 2) << "max";
    } else {
      EXPECT_EQ(static_cast<int>(host.shown_at.size()), c.shown) << c.fps << " on " << c.most_per_second;
    }
    // Above the rate, picture i is the first frame due from beat i on.
    if (c.fps == platform::kMaxSpeed || c.fps > c.most_per_second) {
      const double frame_s = c.fps == platform::kMaxSpeed ? host.work_s : 1 / c.fps;
      for (std::size_t i = 1; i < host.shown_at.size(); ++i) {
        const double beat = host.shown_at[0] + static_cast<double>(i) / c.most_per_second;
        EXPECT_GE(host.shown_at[i], beat - 1e-6) << c.fps << " at " << i;
        EXPECT_LT(host.shown_at[i], beat + frame_s - 1e-6) << c.fps << " at " << i;
      }
    }
  }
}

TEST(Presenter, AHostThatCannotShowSkipsTheFrameAndTheBeatWaits) {
  testing::FakeMonotonic clock;
  PresentingHost host(70);
  host.clock = &clock;
  platform::Pc pc({.host = &host, .monotonic = &clock, .frames_per_second = 140});
  pc.FinishFrame();  // shown: the first
  host.can_show = false;
  pc.FinishFrame();  // not yet on the beat
  pc.FinishFrame();  // on the beat, but the host is behind
  host.can_show = true;
  pc.FinishFrame();  // the beat waited: shown at once
  pc.FinishFrame();  // the next beat, in its place
  pc.FinishFrame();  // between beats
  ASSERT_EQ(host.shown_at.size(), 3u);
  EXPECT_NEAR(host.shown_at[1] - host.shown_at[0], 3 / 140.0, 1e-9);
  EXPECT_NEAR(host.shown_at[2] - host.shown_at[0], 4 / 140.0, 1e-9);
}

TEST(Presenter, AStalledHostStartsTheBeatAgainInsteadOfCatchingUp) {
  testing::FakeMonotonic clock;
  PresentingHost host(70);
  host.clock = &clock;
  platform::Pc pc({.host = &host, .monotonic = &clock, .frames_per_second = platform::kMaxSpeed});
  host.work_s = 0.001;
  for (int i = 0; i < 30; ++i) pc.FinishFrame();
  clock.now += 0.5;  // the machine stalls half a second
  const std::size_t before = host.shown_at.size();
  for (int i = 0; i < 10; ++i) pc.FinishFrame();  // 10 ms: the first and no more than one beat after
  EXPECT_EQ(host.shown_at.size() - before, 1u);
}

TEST(Presenter, TheScreenHandedOutIsTheVgaAsItStoodThen) {
  testing::FakeMonotonic clock;
  testing::FakeHost host;
  platform::Pc pc({.host = &host, .monotonic = &clock, .frames_per_second = 70});
  FrameTaker frames;
  Presenter presenter(frames);
  pc.vga.SetMode(platform::kModeGraphics);
  pc.vga.Pixels()[5] = 9;
  pc.FinishFrame();
  const std::shared_ptr<const Frame> shown = presenter.FrameDue(pc, 1.0);
  ASSERT_NE(shown, nullptr);
  pc.vga.Pixels()[5] = 10;  // the next frame, drawn while the host draws this one
  EXPECT_EQ(shown->Pixels()[5], 9);
  EXPECT_TRUE(shown->IsGraphics());
  EXPECT_EQ(shown->Rendered().pixels[10], 9);  // pixel 5 doubled: image pixels 10 and 11
  pc.FinishFrame();
  const std::shared_ptr<const Frame> next = presenter.FrameDue(pc, 2.0);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Pixels()[5], 10);
  EXPECT_EQ(next->Rendered().pixels[11], 10);
  EXPECT_EQ(shown->Pixels()[5], 9) << "a frame a host still holds is never taken into again";
  pc.vga.SetMode(platform::kModeText80);
  pc.vga.WriteTeletype('A', 0x07);
  const std::shared_ptr<const Frame> text = presenter.Current(pc);
  EXPECT_FALSE(text->IsGraphics());
  EXPECT_EQ(text->Cell(0, 0), 'A' | 0x07 << 8);
  EXPECT_EQ(text->CursorColumn(), 1);
}

TEST(Presenter, SpeedStepsAndTheTitleThatNamesThem) {
  testing::FakeMonotonic clock;
  testing::FakeHost host;
  platform::Pc pc({.host = &host, .monotonic = &clock, .frames_per_second = 70});
  FrameTaker frames;
  Presenter presenter(frames);
  EXPECT_EQ(presenter.TitleChange(pc.Speed()), platform::SpeedTitle(70));
  EXPECT_EQ(presenter.TitleChange(pc.Speed()), std::nullopt);  // unchanged: nothing to set
  Presenter::StepSpeed(pc, 2);
  EXPECT_EQ(pc.Speed(), 280);
  Presenter::StepSpeed(pc, -3);
  EXPECT_EQ(pc.Speed(), 35);
  EXPECT_EQ(presenter.TitleChange(pc.Speed(), "-"), platform::SpeedTitle(35, "-"));
  presenter.ForgetTitle();  // the terminal took its own title back
  EXPECT_EQ(presenter.TitleChange(pc.Speed(), "-"), platform::SpeedTitle(35, "-"));
}

}  // namespace
}  // namespace zor::host
