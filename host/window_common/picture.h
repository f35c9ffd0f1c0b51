// The window's picture: where the 4:3 screen goes in the window, and the
// pixels shown there, with what the emulated screen adds to VGA memory (the
// blinking text cursor) and readable console text over graphics.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/frame/frame.h"
#include "host/settings/settings.h"

namespace zor::host {

// The screen's 320x200 pixels were drawn on a 4:3 CRT: one picture step is
// 320x240 output pixels.
inline constexpr int kStepWidth = 320, kStepHeight = 240;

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
// made again, so a picture that changes in a band costs that band. Each
// frame row is filtered across once, and a picture row that is one frame
// row (or two equal ones) is a copy of it.
class SharpScaler {
 public:
  // The picture's size; everything is made anew at the next call.
  void Resize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Everything made anew at the next call: where it was drawn lost it.
  void Forget() { all_new_ = true; }
  // Makes the picture of `xrgb` (Frame::kWidth x Frame::kHeight, opaque
  // pixels) in the scaler's own pixels: the rows [*first, *last) of Pixels() are new (none
  // when *first == *last).
  void Scale(const uint32_t* xrgb, int* first, int* last);
  // As Scale, told which frame rows changed since the last call (`changed`,
  // Frame::kHeight flags) instead of finding them.
  void Scale(const uint32_t* xrgb, const uint8_t* changed, int* first, int* last);
  const uint32_t* Pixels() const { return picture_.data(); }
  // Draws the picture of `xrgb` into `out`, picture row y at out + y *
  // `stride` pixels, where `out` holds the picture of the last call: only
  // the rows that frame rows marked in `changed` (Frame::kHeight flags)
  // reach, or all of them after Resize or Forget. The rows [*first, *last)
  // were drawn (none when *first == *last). Scale and DrawInto keep one
  // record of the frame: a scaler is used through one of them.
  void DrawInto(const uint32_t* xrgb, const uint8_t* changed, uint32_t* out, std::size_t stride, int* first,
                int* last);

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
  std::vector<uint32_t> column_before_, column_after_;  // columns_' frame pixels
  std::vector<uint16_t> column_shares_;                 // columns_' weights, four to a column
  std::vector<uint32_t> befores_, afters_;              // one frame row's pixels for each column
  std::vector<uint32_t> frame_;                         // Scale's copy of the frame it scaled last
  std::vector<uint8_t> changed_;                        // Scale's rows that changed, per frame row
  std::vector<uint8_t> row_new_;                        // per frame row, this time
  std::vector<uint8_t> same_as_above_;                  // per frame row: equal to the row above
  std::vector<uint16_t> source_;                        // per frame row: the row of across_ that holds it
  std::vector<uint8_t> filtered_own_;                   // per frame row: its own row of across_ is up to date
  std::vector<uint32_t> across_;                        // each frame row filtered to the width
  std::vector<uint32_t> picture_;                       // Scale's picture
};

// Which of a picture's Frame::kHeight rows were drawn again since an output
// last took them (a scaler, a texture, a window's pixels): a PictureBuilder
// marks them, each output takes the band it needs and clears its own.
class ChangedRows {
 public:
  // Nothing taken yet: every row.
  ChangedRows() { MarkAll(); }
  uint8_t* Marks() { return rows_.data(); }
  const uint8_t* Marks() const { return rows_.data(); }
  void MarkAll() { rows_.fill(1); }
  void Clear() { rows_.fill(0); }
  // The rows `other` marks marked here too.
  void Add(const ChangedRows& other);
  // The rows [*first, *last) from the first marked one to the last (none
  // when *first == *last).
  void Band(int* first, int* last) const;

 private:
  std::array<uint8_t, Frame::kHeight> rows_;
};

// Whether `a` and `b` surely show the same picture: the same mode, colours
// and pixels (mode 13h) or cells (a text mode). False may still be the
// same picture; true never hides a change.
bool SamePicture(const Frame& a, const Frame& b);

// Turns frames into the 640x400 XRGB8888 pixels the window shows, through
// a lookup of the palette's colours made when the palette changes. Mode 13h
// goes straight from the frame's 320x200 pixels, compared row by row with
// the frame shown before, so a picture that changes in a band costs that
// band; a text mode goes through the frame's rendered image.
class PictureBuilder {
 public:
  // Fills `xrgb` (Frame::kWidth x Frame::kHeight) from `frame`'s rendered
  // image. In text modes the cursor is drawn when `cursor_on`. In graphics
  // mode the console's 8x8 text that stands on the screen is drawn in white
  // (or black on a light background) where its colour would barely show
  // against colour 0.
  void Build(const Frame& frame, bool cursor_on, uint32_t* xrgb);
  // As Build, into the `xrgb` this builder filled last from `shown` (null:
  // what `xrgb` holds is not known): only the rows that may differ are
  // drawn again, each marked in `changed` (Frame::kHeight flags; the others
  // are left as they are).
  void Update(const Frame& frame, const Frame* shown, bool cursor_on, uint32_t* xrgb, uint8_t* changed);

 private:
  // The glyph cells drawn readable (MakeConsoleReadable) and the cursor
  // (DrawCursor) mark the rows they draw on in `rows`, drawing nothing.
  void MarkDrawnOver(const Frame& frame, bool cursor_on, uint8_t* rows) const;
  void MakeConsoleReadable(const Frame& frame, uint32_t* xrgb) const;
  void DrawCursor(const Frame& frame, uint32_t* xrgb) const;
  // The cursor's rectangle in the frame, and its colour; false when none shows.
  bool CursorPlace(const Frame& frame, int* x0, int* x1, int* y0, int* y1, uint32_t* colour) const;
  // Whether console text in colour `ink` would barely show against the
  // background, colour 0.
  bool HardToRead(uint8_t ink) const;
  // The frame's colours, widened as its image has them.
  void TakePalette(const Frame& frame);
  // Mode 13h's rows that differ from `shown` (null: every row), or that are
  // drawn over now or were last time, converted into `xrgb` and marked.
  void UpdateGraphics(const Frame& frame, const Frame* shown, const uint8_t* redraw, uint32_t* xrgb,
                      uint8_t* changed);
  // The same for a text mode, row by row of the rendered images.
  void UpdateText(const Frame& frame, const Frame* shown, const uint8_t* redraw, uint32_t* xrgb,
                  uint8_t* changed);

  bool colours_known_ = false;
  std::array<Rgb8, 256> palette_{};
  std::array<uint32_t, 256> colours_{};
  // Rows of the last picture drawn over the frame's own colours.
  std::array<uint8_t, Frame::kHeight> drawn_over_{};
};

}  // namespace zor::host
