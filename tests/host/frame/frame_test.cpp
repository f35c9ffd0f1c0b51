// The frame value: taken from the VGA once, its image made once, and the
// taker that hands one frame to every output of a finished frame.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "host/frame/frame_taker.h"
#include "tests/support/fakes.h"

namespace zor::host {
namespace {

TEST(Frame, TakesWhatTheVgaShowsAndRendersItOnFirstUse) {
  platform::Vga vga;
  vga.SetMode(platform::kModeGraphics);
  vga.Pixels()[321] = 7;  // row 1, column 1
  Frame frame;
  frame.Take(vga);
  vga.Pixels()[321] = 8;  // the VGA goes on; the frame keeps what it took
  const Image& image = frame.Rendered();
  EXPECT_EQ(&frame.Rendered(), &image);
  for (int y : {2, 3})
    for (int x : {2, 3}) EXPECT_EQ(image.pixels[y * Image::kWidth + x], 7) << x << "," << y;
  EXPECT_EQ(image.pixels[1 * Image::kWidth + 2], 0);
  // Taken again: the image is of the new picture, not the one kept.
  frame.Take(vga);
  EXPECT_EQ(frame.Rendered().pixels[2 * Image::kWidth + 2], 8);
  // A copy is its own: the original taken again leaves it as it was.
  Frame copy;
  copy.CopyFrom(frame);
  vga.Pixels()[321] = 9;
  frame.Take(vga);
  EXPECT_EQ(copy.Pixels()[321], 8);
  EXPECT_EQ(copy.Rendered().pixels[2 * Image::kWidth + 2], 8);
  EXPECT_EQ(frame.Rendered().pixels[2 * Image::kWidth + 2], 9);
}

TEST(FrameTaker, OneFrameForEachFinishedFrameHoweverManyAsk) {
  testing::FakeMonotonic clock;
  testing::FakeHost host;
  platform::Pc pc({.host = &host, .monotonic = &clock, .frames_per_second = platform::kMaxSpeed});
  FrameTaker taker;
  pc.vga.SetMode(platform::kModeGraphics);
  pc.vga.Pixels()[0] = 1;
  pc.FinishFrame();
  std::shared_ptr<const Frame> first = taker.Due(pc);
  pc.vga.Pixels()[0] = 2;  // drawn after the frame was handed over: the next frame's
  std::shared_ptr<const Frame> again = taker.Due(pc);
  EXPECT_EQ(again, first) << "the same finished frame is taken once";
  EXPECT_EQ(again->Pixels()[0], 1);
  // Now is the VGA as it stands, whatever frame it is in.
  EXPECT_EQ(taker.Now(pc)->Pixels()[0], 2);
  EXPECT_EQ(taker.Due(pc)->Pixels()[0], 1);
  pc.FinishFrame();
  std::shared_ptr<const Frame> second = taker.Due(pc);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->Pixels()[0], 2);
  EXPECT_EQ(first->Pixels()[0], 1) << "a frame still held is never taken into again";
}

TEST(FrameTaker, FramesLetGoAreTakenIntoAgain) {
  testing::FakeMonotonic clock;
  testing::FakeHost host;
  platform::Pc pc({.host = &host, .monotonic = &clock, .frames_per_second = platform::kMaxSpeed});
  FrameTaker taker;
  pc.vga.SetMode(platform::kModeGraphics);
  // An output keeping the frame it shows last, as the windows do: the run
  // goes on with the few frames made at its start.
  std::shared_ptr<const Frame> shown;
  std::set<const Frame*> seen;
  for (int i = 0; i < 50; ++i) {
    pc.vga.Pixels()[0] = static_cast<uint8_t>(i);
    pc.FinishFrame();
    std::shared_ptr<const Frame> frame = taker.Due(pc);
    ASSERT_EQ(frame->Pixels()[0], i);
    if (shown != nullptr) {
      ASSERT_EQ(shown->Pixels()[0], i - 1);
    }
    seen.insert(frame.get());
    shown = std::move(frame);
  }
  EXPECT_LE(seen.size(), 3u);
}

}  // namespace
}  // namespace zor::host
