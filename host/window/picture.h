// The window's picture: where the 4:3 screen goes in the window, and the
// pixels shown there, with what the emulated screen adds to VGA memory (the
// blinking text cursor) and readable console text over graphics.
#pragma once

#include <cstdint>
#include <vector>

#include "host/frame/frame.h"
#include "host/frame/screen.h"

namespace zor::host {

// The screen's 320x200 pixels were drawn on a 4:3 CRT: one picture step is
// 320x240 output pixels.
inline constexpr int kStepWidth = 320, kStepHeight = 240;

// How the picture fills the window: kSharp, the largest 4:3 rectangle that
// fits, drawn from a whole-number enlargement with a linear filter for the
// rest; kInteger, whole steps only, each pixel a block of equal size.
enum class Scaling { kSharp, kInteger };

// The scaling ZOR_SCALE names ("sharp", "integer"; null or empty: kSharp);
// false for any other value.
bool ScalingNamed(const char* value, Scaling* scaling);

// Where the picture goes in an output of this size, centred: with kSharp
// the largest 4:3 rectangle that fits; with kInteger the largest whole
// number of steps that fits, and below one step the largest 4:3 rectangle.
PictureRect PlacePicture(int output_width, int output_height, Scaling scaling);

// The whole-number enlargement of the 640x400 frame, across and down, that
// a picture of this size is filtered down or up from: as large as fits in
// it, at least 1 each way.
void SharpPrescale(int picture_width, int picture_height, int* across, int* down);

// The number of steps a window opens at so that it fits a desktop area of
// this size with room for its frame; at least 1.
int OpeningSteps(int usable_width, int usable_height);

// The frame's XRGB8888 pixels enlarged to a picture of a given size as
// kSharp scaling draws it: each pixel grown into a block of whole pixels
// (SharpPrescale), and a linear filter between the blocks for the rest.
// Only the picture rows whose frame rows changed since the last call are
// made again, so a picture that changes in a band costs that band.
class SharpScaler {
 public:
  // The picture's size; everything is made anew at the next Scale.
  void Resize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Makes the picture of `xrgb` (Frame::kWidth x Frame::kHeight): the rows
  // [*first, *last) of Pixels() are new (none when *first == *last).
  void Scale(const uint32_t* xrgb, int* first, int* last);
  const uint32_t* Pixels() const { return picture_.data(); }

 private:
  // One output pixel: its frame pixels before and after, and the weight of
  // the second in 256ths.
  struct Tap {
    int before, after;
    uint32_t weight;
  };
  static std::vector<Tap> Taps(int frame_size, int prescale, int picture_size);

  int width_ = 0, height_ = 0;
  bool all_new_ = true;
  std::vector<Tap> columns_, rows_;
  std::vector<uint32_t> frame_;       // the frame scaled last time
  std::vector<uint8_t> row_changed_;  // per frame row, this time
  std::vector<uint32_t> across_;      // each frame row filtered to the width
  std::vector<uint32_t> picture_;
};

// Turns frames into the 640x400 XRGB8888 pixels the window shows.
class PictureBuilder {
 public:
  // Fills `xrgb` (Frame::kWidth x Frame::kHeight) from `frame`, which shows
  // `vga`. In text modes the cursor is drawn when `cursor_on`. In graphics
  // mode the console's 8x8 text that stands on the screen is drawn in white
  // (or black on a light background) where its colour would barely show
  // against colour 0.
  void Build(const Screen& vga, const Frame& frame, bool cursor_on, uint32_t* xrgb) const;

 private:
  void MakeConsoleReadable(const Screen& vga, const Frame& frame, uint32_t* xrgb) const;
  void DrawCursor(const Screen& vga, const Frame& frame, uint32_t* xrgb) const;
};

}  // namespace zor::host
