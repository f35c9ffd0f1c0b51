/*
 * Turns a frame into RGBA pixels, redrawing only rows whose source differs from a kept copy.
 * Update settles whether everything must be redrawn, then hands over to the graphics or the text
 * path. Both paths compare rows with what was last drawn, refresh the copy and the pixels
 * together, and report one span of changed rows. Pixels are packed at the current picture's width,
 * so rows left alone are valid only while the shape and colours stay the same.
 */
#include "host/web/page_picture.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "host/frame/frame.h"
#include "platform/font/font.h"

namespace zor::host {
namespace {

// The canvas takes its bytes in memory order red, green, blue, alpha: one
// 32-bit word each on the little-endian machines the page runs on.
static_assert(std::endian::native == std::endian::little);

constexpr uint32_t RgbaPixel(const platform::Rgb6& colour) {
  return uint32_t{WidenDac(colour.r)} | uint32_t{WidenDac(colour.g)} << 8 |
         uint32_t{WidenDac(colour.b)} << 16 | 0xFF000000u;
}

// Grows the change's rows by `first` up to `end`, which lie below them.
void AddRows(PagePicture::Change& change, int first, int end) {
  // Equal ends mean no row yet. Later calls move only the end, so the span also covers unchanged
  // rows between: text rows 3 and 7 at 16 lines each give 48 to 128.
  if (change.first_row == change.end_row) change.first_row = first;
  change.end_row = end;
}

template <std::size_t kGlyphHeight>
void DrawTextRow(const uint16_t* cells, int columns,
                 const std::array<std::array<uint8_t, kGlyphHeight>, 256>& font,
                 const uint32_t (&colours)[16], uint32_t* out) {
  const int width = columns * 8;
  for (std::size_t line = 0; line < kGlyphHeight; ++line) {
    uint32_t* pixel = out + line * width;
    for (int c = 0; c < columns; ++c) {
      const uint8_t attribute = static_cast<uint8_t>(cells[c] >> 8);
      // The low byte picks the glyph and the high byte the colours: cell 0x1E41 is glyph 0x41 in
      // colour 14 on colour 1.
      const uint8_t bits = font[cells[c] & 0xFF][line];
      // Bit 7 of the attribute is blink, not a background colour.
      const uint32_t foreground = colours[attribute & 0x0F], background = colours[(attribute >> 4) & 0x07];
      for (int x = 0; x < 8; ++x) *pixel++ = (bits & (0x80 >> x)) ? foreground : background;
    }
  }
}

}  // namespace

PagePicture::PagePicture() : rgba_(static_cast<std::size_t>(kMaxWidth) * kMaxHeight) {}

PagePicture::Change PagePicture::Update(const Frame& screen) {
  const bool same_shape = shown_any_ && graphics_ == screen.IsGraphics() &&
                          (graphics_ || (columns_ == screen.Columns() && rows_ == screen.Rows()));
  // A palette change alters pixels whose indices stay equal, which the row comparison would miss,
  // so it forces a full redraw.
  bool all = !same_shape || colours_ != screen.Colours();
  if (all) {
    colours_ = screen.Colours();
    for (int i = 0; i < 256; ++i) rgba_colours_[i] = RgbaPixel(colours_[i]);
  }
  shown_any_ = true;
  graphics_ = screen.IsGraphics();
  if (graphics_) return UpdateGraphics(screen, all);
  columns_ = screen.Columns();
  rows_ = screen.Rows();
  for (int colour = 0; colour < 16; ++colour) {
    const uint8_t index = screen.AttributeColourIndex(colour);
    // No early exit: all 16 entries must be stored, as UpdateText draws from them.
    if (attribute_colours_[colour] != index) all = true;
    attribute_colours_[colour] = index;
  }
  return UpdateText(screen, all);
}

PagePicture::Change PagePicture::UpdateGraphics(const Frame& screen, bool all) {
  constexpr int kWidth = platform::kGraphicsWidth;
  Change change{kWidth, platform::kGraphicsHeight};
  const uint8_t* source = screen.Pixels().data();
  for (int y = 0; y < platform::kGraphicsHeight; ++y) {
    const uint8_t* in = source + y * kWidth;
    uint8_t* shown = pixels_.data() + y * kWidth;
    // Compares palette indices, not RGBA; a skipped row keeps its earlier pixels.
    if (!all && std::memcmp(in, shown, kWidth) == 0) continue;
    std::memcpy(shown, in, kWidth);
    uint32_t* out = rgba_.data() + y * kWidth;
    for (int x = 0; x < kWidth; ++x) out[x] = rgba_colours_[in[x]];
    AddRows(change, y, y + 1);
  }
  return change;
}

PagePicture::Change PagePicture::UpdateText(const Frame& screen, bool all) {
  // The BIOS loads the 8x16 font for 25 rows and the 8x8 one for 43 or 50.
  const int glyph_height = rows_ <= 25 ? 16 : 8;
  Change change{columns_ * 8, rows_ * glyph_height};
  uint32_t colours[16];
  for (int colour = 0; colour < 16; ++colour) colours[colour] = rgba_colours_[attribute_colours_[colour]];
  const uint16_t* cells = screen.TextMemory().data();
  for (int row = 0; row < rows_; ++row) {
    const uint16_t* in = cells + row * columns_;
    uint16_t* shown = cells_.data() + row * columns_;
    if (!all && std::equal(in, in + columns_, shown)) continue;
    std::copy(in, in + columns_, shown);
    // Row 2 of 80 columns at 16 lines starts at pixel 2 * 16 * 640 = 20480.
    uint32_t* out = rgba_.data() + static_cast<std::size_t>(row) * glyph_height * change.width;
    if (glyph_height == 16) {
      DrawTextRow(in, columns_, platform::Font8x16(), colours, out);
    } else {
      DrawTextRow(in, columns_, platform::Font8x8(), colours, out);
    }
    AddRows(change, row * glyph_height, (row + 1) * glyph_height);
  }
  return change;
}

}  // namespace zor::host
