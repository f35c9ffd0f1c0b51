/*
 * Models the display as plain memory: a DAC table, a text page of character and attribute words,
 * and a graphics pixel array with a record of the glyph drawn in each 8x8 cell. SetMode resets all
 * of it, and the current mode then decides which store the writing, scrolling and blanking calls
 * touch. Teletype output goes through the cursor and ends in ScrollUp when it runs off the last
 * row. Pixels and glyph record have to change together, because GlyphStands compares one with the
 * other.
 */
#include "platform/vga.h"

#include <algorithm>
#include <cstring>

#include "platform/font/font.h"

namespace zor::platform {
namespace {

ColourTable MakeGraphicsColours() {
  ColourTable t{};
  // The 16 EGA colours.
  static constexpr uint8_t kEga[16][3] = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
      {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
      {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
      {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}};
  for (int i = 0; i < 16; ++i) t[i] = {kEga[i][0], kEga[i][1], kEga[i][2]};
  // 16 greys.
  static constexpr uint8_t kGreys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                         0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
  for (int i = 0; i < 16; ++i) t[16 + i] = {kGreys[i], kGreys[i], kGreys[i]};
  // 216 hues: three intensities, each in three saturations, each a ring of
  // 24 hues from blue through magenta, red, yellow, green and cyan.
  static constexpr uint8_t kLevels[9][5] = {
      {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
      {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
      {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
  // Each hue as level numbers of red, green and blue.
  static constexpr uint8_t kRing[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                                           {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                                           {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                                           {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  int index = 32;
  for (const auto& level : kLevels) {
    // The entry is 32 + 24 x level + hue: level 3 with hue 8 is entry 112, and its level numbers
    // 4, 0, 0 pick 1Ch, 00h, 00h, a medium red.
    for (const auto& hue : kRing) t[index++] = {level[hue[0]], level[hue[1]], level[hue[2]]};
  }
  // 248..255 stay black.
  return t;
}

ColourTable MakeTextColours() {
  // The EGA's 64 colours: bits 0-2 blue, green, red at two thirds, bits 3-5
  // the same at one third.
  ColourTable t{};
  for (int i = 0; i < 64; ++i) {
    // Value 14h has bits 2 and 4 set, so red is 2Ah, green 15h and blue 0: the same brown as
    // colour 6 of the graphics table.
    auto level = [i](int high_bit, int low_bit) {
      return static_cast<uint8_t>(((i >> high_bit) & 1) * 0x2A + ((i >> low_bit) & 1) * 0x15);
    };
    t[i] = {level(2, 5), level(1, 4), level(0, 3)};
  }
  return t;
}

}  // namespace

// Built on the first call and shared from then on. LoadDefaultColours copies it into the DAC, so
// port writes never alter the defaults.
const ColourTable& DefaultGraphicsColours() {
  static const ColourTable table = MakeGraphicsColours();
  return table;
}

const ColourTable& DefaultTextColours() {
  static const ColourTable table = MakeTextColours();
  return table;
}

Vga::Vga() { SetMode(kModeText80); }

void Vga::SetMode(uint8_t mode) {
  switch (mode) {
    case kModeText40:
      columns_ = 40;
      rows_ = 25;
      break;
    case kModeGraphics:
      columns_ = 40;  // the teletype's 8x8 cells
      rows_ = 25;
      break;
    case kModeMono80:
    case kModeText80:
    default:
      // Any mode number without a case of its own becomes 80-column colour text, so the mode
      // stored below is one that is handled here.
      mode = (mode == kModeMono80) ? kModeMono80 : kModeText80;
      columns_ = 80;
      rows_ = 25;
      break;
  }
  mode_ = mode;
  page_ = 0;
  cursor_shape_ = (mode == kModeMono80) ? 0x0B0C : 0x0607;
  cursor_row_ = cursor_col_ = 0;
  pixels_.fill(0);
  glyphs_.fill(0);
  // Each word has the character in its low byte and the attribute in its high byte: 0720h is a
  // space in attribute 7.
  text_.fill(0x0720);
  // Comes after the new mode is stored, because the tables are chosen by it.
  LoadDefaultColours();
}

// Any count but 43 or 50 gives 25 rows. The page is cleared and the cursor sent home, but mode,
// columns and colours stay; in graphics the call does nothing.
void Vga::SetTextRows(int rows) {
  if (IsGraphics()) return;
  rows_ = (rows == 43 || rows == 50) ? rows : 25;
  cursor_row_ = cursor_col_ = 0;
  text_.fill(0x0720);
}

DisplayState Vga::State() const {
  return DisplayState{mode_, mode_ != kModeMono80, columns_, rows_, page_, cursor_shape_};
}

void Vga::LoadDefaultColours() {
  dac_ = IsGraphics() ? DefaultGraphicsColours() : DefaultTextColours();
  static constexpr uint8_t kTextAttributes[16] = {0,    1,    2,    3,    4,    5,    0x14, 7,
                                                  0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  // Text attributes reach the DAC through this palette: attribute 6 selects entry 14h and
  // attribute 8 entry 38h. In graphics the mapping is one to one.
  for (int i = 0; i < 16; ++i) attribute_palette_[i] = IsGraphics() ? i : kTextAttributes[i];
  dac_index_ = 0;
  dac_component_ = 0;
}

// An entry takes three data writes, red, green, then blue, after which the index moves on by
// itself. With index 255 selected, the fourth write sets the red of entry 0. Writing the index
// port in mid-entry starts again at red. Other ports are ignored.
void Vga::OutPort(uint16_t port, uint8_t value) {
  if (port == kDacWriteIndexPort) {
    dac_index_ = value;
    dac_component_ = 0;
  } else if (port == kDacDataPort) {
    uint8_t v = value & 0x3F;  // the DAC keeps 6 bits
    Rgb6& entry = dac_[dac_index_];
    (dac_component_ == 0 ? entry.r : dac_component_ == 1 ? entry.g : entry.b) = v;
    if (++dac_component_ == 3) {
      dac_component_ = 0;
      ++dac_index_;  // wraps at 256
    }
  }
}

uint8_t Vga::InPort(uint16_t port) const { return port == kDacWriteIndexPort ? dac_index_ : 0xFF; }

// Out-of-range positions are clamped to the grid; WriteTeletype indexes memory by the cursor
// without checking it again.
void Vga::SetCursor(int row, int column) {
  cursor_row_ = std::clamp(row, 0, rows_ - 1);
  cursor_col_ = std::clamp(column, 0, columns_ - 1);
}

// Does no range check: WriteCell tests the position first, and WriteTeletype passes the cursor.
// Pixels without ink are set to 0, so the old content of the cell is overwritten.
void Vga::DrawGlyph8x8(int row, int column, uint8_t ch, uint8_t colour) {
  const auto& glyph = Font8x8()[ch];
  glyphs_[row * kGlyphColumns + column] = static_cast<uint16_t>(ch | (colour << 8));
  for (int gy = 0; gy < 8; ++gy) {
    uint8_t* line = &pixels_[(row * 8 + gy) * kGraphicsWidth + column * 8];
    for (int gx = 0; gx < 8; ++gx) line[gx] = (glyph[gy] & (0x80 >> gx)) ? colour : 0;
  }
}

// Tells whether the glyph recorded for a cell is still what its pixels show. One differing pixel
// is enough for false, and so is a glyph without any ink, such as a space, since a match there
// would only show that the cell is empty.
bool Vga::GlyphStands(int row, int column) const {
  const uint16_t cell = GlyphCell(row, column);
  if (cell == 0) return false;  // nothing drawn there
  const auto& glyph = Font8x8()[cell & 0xFF];
  const auto colour = static_cast<uint8_t>(cell >> 8);
  bool inked = false;
  for (int gy = 0; gy < 8; ++gy) {
    const uint8_t* line = &pixels_[(row * 8 + gy) * kGraphicsWidth + column * 8];
    for (int gx = 0; gx < 8; ++gx) {
      const bool ink = glyph[gy] & (0x80 >> gx);
      if (line[gx] != (ink ? colour : 0)) return false;
      inked = inked || ink;
    }
  }
  return inked;
}

// A position outside the grid is dropped silently. In graphics the attribute serves as the glyph's
// pixel colour.
void Vga::WriteCell(int row, int column, uint8_t ch, uint8_t attribute) {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return;
  if (IsGraphics()) {
    DrawGlyph8x8(row, column, ch, attribute);
  } else {
    text_[row * columns_ + column] = static_cast<uint16_t>(ch | (attribute << 8));
  }
}

// Moves the rows below top up by one, losing row top, and clears row bottom. For 0 to 24, 24 rows
// move; when top equals bottom nothing moves and that row is just cleared. The attribute matters
// only in text modes, as graphics clears to 0.
void Vga::ScrollUp(int top, int bottom, uint8_t attribute) {
  top = std::max(top, 0);
  bottom = std::min(bottom, rows_ - 1);
  if (top > bottom) return;
  if (IsGraphics()) {
    uint8_t* base = pixels_.data();
    // Source and destination overlap by all but one row, which memmove allows and memcpy does not.
    std::memmove(base + top * 8 * kGraphicsWidth, base + (top + 1) * 8 * kGraphicsWidth,
                 static_cast<std::size_t>((bottom - top) * 8 * kGraphicsWidth));
    std::memset(base + bottom * 8 * kGraphicsWidth, 0, 8 * kGraphicsWidth);
    uint16_t* glyphs = glyphs_.data();
    // The glyph record scrolls with the pixels, or GlyphStands would compare cells with the wrong
    // glyphs.
    std::memmove(glyphs + top * kGlyphColumns, glyphs + (top + 1) * kGlyphColumns,
                 static_cast<std::size_t>((bottom - top) * kGlyphColumns) * sizeof(uint16_t));
    std::fill_n(glyphs + bottom * kGlyphColumns, kGlyphColumns, uint16_t{0});
    return;
  }
  uint16_t* base = text_.data();
  std::memmove(base + top * columns_, base + (top + 1) * columns_,
               static_cast<std::size_t>((bottom - top) * columns_) * sizeof(uint16_t));
  std::fill_n(base + bottom * columns_, columns_, static_cast<uint16_t>(0x20 | (attribute << 8)));
}

void Vga::Blank(uint8_t attribute) {
  if (IsGraphics()) {
    pixels_.fill(0);
    glyphs_.fill(0);
  } else {
    text_.fill(static_cast<uint16_t>(0x20 | (attribute << 8)));
  }
}

void Vga::WriteTeletype(uint8_t ch, uint8_t attribute) {
  switch (ch) {
    case 0x07:  // bell: no sound here
      return;
    case 0x08:
      if (cursor_col_ > 0) --cursor_col_;
      return;
    case 0x0D:
      cursor_col_ = 0;
      return;
    // A line feed keeps the column; only a carriage return or a wrap sets it to 0.
    case 0x0A:
      break;
    default:
      if (IsGraphics()) {
        DrawGlyph8x8(cursor_row_, cursor_col_, ch, attribute);
      } else {
        // The teletype keeps the cell's attribute in text modes.
        uint16_t& cell = text_[cursor_row_ * columns_ + cursor_col_];
        cell = static_cast<uint16_t>((cell & 0xFF00) | ch);
      }
      // The wrap happens as soon as the last column is filled: a character at column 79 of 80
      // leaves the cursor at column 0 of the next row, scrolling at once if it was on the bottom
      // one.
      if (++cursor_col_ < columns_) return;
      cursor_col_ = 0;
      break;
  }
  // Line feed (or wrap): next row, scrolling at the bottom.
  if (cursor_row_ + 1 < rows_) {
    ++cursor_row_;
  } else {
    // The new row takes its attribute from the cursor's cell, read before the scroll moves it.
    // After a wrap that is column 0 of the bottom row. The cursor row itself does not change.
    uint8_t fill = IsGraphics() ? 0 : static_cast<uint8_t>(text_[cursor_row_ * columns_ + cursor_col_] >> 8);
    ScrollUp(0, rows_ - 1, fill);
  }
}

}  // namespace zor::platform
