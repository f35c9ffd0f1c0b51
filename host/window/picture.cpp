/*
 * Turns an indexed frame into XRGB pixels, works out where the 4:3 picture sits in the output, and
 * enlarges the pixels to that size. PictureBuilder colours the whole frame first and then draws
 * the cursor or readable console text over it. SharpScaler needs a Resize before it can draw: that
 * computes which frame pixels each output column and row blends, and Scale then filters across and
 * down, keeping its buffers between calls so that unchanged rows are not made again.
 */
#include "host/window/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zor::host {
namespace {

// Below this difference in brightness (0..255) text is hard to read.
constexpr int kReadableContrast = 96;
// Frame pixels per mode 13h pixel, each way.
constexpr int kZoom = Frame::kWidth / platform::kGraphicsWidth;

// Packs the channels under an opaque top byte: red 0x12, green 0x34, blue 0x56 give 0xFF123456.
constexpr uint32_t Xrgb(Rgb8 c) { return 0xFF000000u | (c.r << 16) | (c.g << 8) | c.b; }
// The weights add up to 1000, so the result stays within 0..255: white gives 255, pure blue 114 *
// 255 / 1000 = 29.
constexpr int Brightness(Rgb8 c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }

}  // namespace

bool ScalingNamed(const char* value, Scaling* scaling) {
  // A string_view must not be built from a null pointer, so null becomes the empty name first.
  const std::string_view name = value ? value : "";
  if (name.empty() || name == "sharp") {
    *scaling = Scaling::kSharp;
  } else if (name == "integer") {
    *scaling = Scaling::kInteger;
  } else {
    // *scaling keeps the caller's value here.
    return false;
  }
  return true;
}

PictureRect PlacePicture(int output_width, int output_height, Scaling scaling) {
  // The tighter direction decides: 1920x1080 allows 6 steps across but 4 down, so 4, a picture of
  // 1280x960 placed at (320, 60).
  const int steps = std::min(output_width / kStepWidth, output_height / kStepHeight);
  int width, height;
  // Below 320x240 no whole step fits; without the second test the picture would have size zero.
  if (scaling == Scaling::kInteger && steps >= 1) {
    width = steps * kStepWidth;
    height = steps * kStepHeight;
  } else {
    const FourToThreeSize fit = FitFourToThree(output_width, output_height);
    width = static_cast<int>(fit.width);
    height = static_cast<int>(fit.height);
  }
  return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

void SharpPrescale(int picture_width, int picture_height, int* across, int* down) {
  *across = std::max(1, picture_width / Frame::kWidth);
  *down = std::max(1, picture_height / Frame::kHeight);
}

std::vector<SharpScaler::Tap> SharpScaler::Taps(int frame_size, int prescale, int picture_size) {
  // Output pixel i's middle falls at `at` in the enlarged frame, whose
  // pixel p comes from frame pixel p / prescale.
  const int enlarged = frame_size * prescale;
  std::vector<Tap> taps(static_cast<std::size_t>(picture_size));
  for (int i = 0; i < picture_size; ++i) {
    // Half pixels align the middles of both grids, and the clamp keeps the edges inside. With 400
    // rows, prescale 2 and a picture of 1080, i = 2 gives 2.5 * 800 / 1080 - 0.5 = 1.35, between
    // enlarged pixels 1 and 2: frame rows 0 and 1, weight 90.
    const double at = std::clamp((i + 0.5) * enlarged / picture_size - 0.5, 0.0, enlarged - 1.0);
    const int p = static_cast<int>(at);
    const int q = std::min(p + 1, enlarged - 1);
    Tap& tap = taps[static_cast<std::size_t>(i)];
    tap.before = p / prescale;
    tap.after = q / prescale;
    // Neighbours from the same frame pixel need no blending, and weight 0 lets Scale copy the row.
    // Rounding can give a full 256, which Mix accepts.
    tap.weight = tap.before == tap.after ? 0 : static_cast<uint32_t>(std::lround((at - p) * 256));
  }
  return taps;
}

void SharpScaler::Resize(int width, int height) {
  // A negative size would turn into a huge one in the std::size_t casts below.
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  int across = 1, down = 1;
  SharpPrescale(width_, height_, &across, &down);
  columns_ = Taps(Frame::kWidth, across, width_);
  rows_ = Taps(Frame::kHeight, down, height_);
  frame_.assign(static_cast<std::size_t>(Frame::kWidth) * Frame::kHeight, 0);
  row_changed_.assign(Frame::kHeight, 1);
  across_.assign(static_cast<std::size_t>(width_) * Frame::kHeight, 0);
  picture_.assign(static_cast<std::size_t>(width_) * height_, 0);
  // frame_ now holds zeros, not a frame that was drawn, so comparing with it could wrongly find a
  // row unchanged.
  all_new_ = true;
}

namespace {

// `a` and `b` mixed, `weight` 256ths of `b`; opaque.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t keep = 256 - weight;
  // Red and blue are mixed in one multiplication: the weights add up to 256, so blue's product
  // stays below red's bits and red's still fits in 32.
  const uint32_t red_blue = (((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight) >> 8) & 0xFF00FFu;
  const uint32_t green = (((a & 0xFF00u) * keep + (b & 0xFF00u) * weight) >> 8) & 0xFF00u;
  return 0xFF000000u | red_blue | green;
}

}  // namespace

void SharpScaler::Scale(const uint32_t* xrgb, int* first, int* last) {
  *first = *last = 0;
  if (width_ == 0 || height_ == 0) return;
  const auto width = static_cast<std::size_t>(width_);
  for (int y = 0; y < Frame::kHeight; ++y) {
    const uint32_t* in = xrgb + static_cast<std::size_t>(y) * Frame::kWidth;
    uint32_t* kept = frame_.data() + static_cast<std::size_t>(y) * Frame::kWidth;
    const bool changed = all_new_ || std::memcmp(in, kept, Frame::kWidth * sizeof *in) != 0;
    row_changed_[static_cast<std::size_t>(y)] = changed;
    // across_ still holds this row as filtered earlier, and the second pass may need it beside a
    // changed neighbour.
    if (!changed) continue;
    std::memcpy(kept, in, Frame::kWidth * sizeof *in);
    uint32_t* out = across_.data() + static_cast<std::size_t>(y) * width;
    for (std::size_t x = 0; x < width; ++x) {
      const Tap& tap = columns_[x];
      out[x] = Mix(in[tap.before], in[tap.after], tap.weight);
    }
  }
  all_new_ = false;
  int new_first = height_, new_last = 0;
  for (int y = 0; y < height_; ++y) {
    const Tap& tap = rows_[static_cast<std::size_t>(y)];
    // An output row blends two frame rows, so it can be kept only if both are unchanged.
    if (!row_changed_[static_cast<std::size_t>(tap.before)] &&
        !row_changed_[static_cast<std::size_t>(tap.after)])
      continue;
    const uint32_t* a = across_.data() + static_cast<std::size_t>(tap.before) * width;
    const uint32_t* b = across_.data() + static_cast<std::size_t>(tap.after) * width;
    uint32_t* out = picture_.data() + static_cast<std::size_t>(y) * width;
    if (tap.weight == 0) {
      std::memcpy(out, a, width * sizeof *out);
    } else {
      for (std::size_t x = 0; x < width; ++x) out[x] = Mix(a[x], b[x], tap.weight);
    }
    new_first = std::min(new_first, y);
    // The band runs from the first to the last remade row; rows between them that were skipped
    // still hold valid pixels from before.
    new_last = y + 1;
  }
  // Stays 0 when nothing changed, and also when a smaller picture samples none of the changed
  // rows.
  if (new_last > 0) {
    *first = new_first;
    *last = new_last;
  }
}

int OpeningSteps(int usable_width, int usable_height) {
  // Room for the borders and title bar the desktop adds around the window.
  constexpr int kBorderAllowance = 32, kTitleAllowance = 64;
  // For 1920x1080 this is min(1888 / 320, 1016 / 240) = min(5, 4) = 4.
  return std::max(1, std::min((usable_width - kBorderAllowance) / kStepWidth,
                              (usable_height - kTitleAllowance) / kStepHeight));
}

void PictureBuilder::Build(const Screen& vga, const Frame& frame, bool cursor_on, uint32_t* xrgb) const {
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = Xrgb(frame.palette[i]);
  const uint8_t* pixels = frame.pixels.data();
  // This writes every pixel, so it has to come before the two overlays.
  for (int i = 0; i < Frame::kWidth * Frame::kHeight; ++i) xrgb[i] = colours[pixels[i]];
  if (vga.IsGraphics()) {
    MakeConsoleReadable(vga, frame, xrgb);
  } else if (cursor_on) {
    DrawCursor(vga, frame, xrgb);
  }
}

void PictureBuilder::MakeConsoleReadable(const Screen& vga, const Frame& frame, uint32_t* xrgb) const {
  const Rgb8 background = frame.palette[0];
  const uint32_t readable = Brightness(background) < 128 ? 0xFFFFFFFFu : 0xFF000000u;
  const uint8_t* screen = vga.Pixels().data();
  for (int row = 0; row < platform::kGlyphRows; ++row) {
    for (int column = 0; column < platform::kGlyphColumns; ++column) {
      if (!vga.GlyphStands(row, column)) continue;
      const auto ink = static_cast<uint8_t>(vga.GlyphCell(row, column) >> 8);
      // On black, blue of (0, 0, 170) has brightness 19 and is redrawn, while grey of 170 differs
      // enough and is left alone.
      if (std::abs(Brightness(frame.palette[ink]) - Brightness(background)) >= kReadableContrast) continue;
      const uint8_t* cell = screen + row * 8 * platform::kGraphicsWidth + column * 8;
      for (int y = 0; y < 8 * kZoom; ++y) {
        uint32_t* out = xrgb + (row * 8 * kZoom + y) * Frame::kWidth + column * 8 * kZoom;
        const uint8_t* in = cell + (y / kZoom) * platform::kGraphicsWidth;
        for (int x = 0; x < 8 * kZoom; ++x) {
          // Compares colour indices in the unzoomed screen, so only pixels in the glyph's own ink
          // change and the picture around them stays.
          if (in[x / kZoom] == ink) out[x] = readable;
        }
      }
    }
  }
}

void PictureBuilder::DrawCursor(const Screen& vga, const Frame& frame, uint32_t* xrgb) const {
  const uint16_t shape = vga.CursorShape();
  if (shape & 0x2000) return;  // the BIOS's "no cursor" bit
  const int columns = vga.Columns(), rows = vga.Rows();
  const int row = vga.CursorRow(), column = vga.CursorColumn();
  const int cell_height = Frame::kHeight / rows;
  // Cursor lines are given for the 8-line cells of the colour adapter; the
  // VGA BIOS stretches them to its 16-line cells.
  const int glyph_lines = rows <= 25 ? 16 : 8;
  // The high byte holds the first line and the low byte the last, five bits each.
  int first = (shape >> 8) & 0x1F, last = shape & 0x1F;
  if (glyph_lines == 16 && first < 8 && last < 8) {
    first = first == 0 ? 0 : first * 2 + 1;
    last = last * 2;
  }
  last = std::min(last, glyph_lines - 1);
  // A shape that starts below its end, also after the clamp above, shows no cursor.
  if (first > last) return;

  const uint8_t attribute = static_cast<uint8_t>(vga.Cell(row, column) >> 8);
  // The low four bits of the attribute are the character's foreground, so the cursor takes the
  // colour of the text it stands on.
  const uint32_t colour = Xrgb(frame.palette[vga.AttributeColourIndex(attribute & 0x0F)]);
  const int x0 = column * Frame::kWidth / columns, x1 = (column + 1) * Frame::kWidth / columns;
  const int y0 = row * cell_height + first * cell_height / glyph_lines;
  const int y1 = row * cell_height + (last + 1) * cell_height / glyph_lines;
  for (int y = y0; y < y1; ++y)
    std::fill(xrgb + y * Frame::kWidth + x0, xrgb + y * Frame::kWidth + x1, colour);
}

}  // namespace zor::host
