// The emulated screen as a host is to show it: a copy of what the VGA
// displays, taken once for each present. In mode 13h the picture (320x200
// colour indices) with the console glyphs drawn into it; in a text mode the
// cells with their characters and attributes; in both the colour table and
// the cursor. Its accessors read as the VGA's own, so drawing code takes
// either.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>

#include "platform/vga.h"

namespace zor::host {

class Screen {
 public:
  Screen() = default;
  // The screen `vga` shows now. Implicit, so that a VGA can be drawn as it
  // stands wherever a screen is taken.
  Screen(const platform::Vga& vga) { Take(vga); }  // NOLINT(google-explicit-constructor)
  // Copies what `vga` shows now: the picture of the mode it is in, the
  // colours and the cursor. Copies only the mode's own memory.
  void Take(const platform::Vga& vga);

  bool IsGraphics() const { return graphics_; }
  uint8_t Mode() const { return mode_; }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  int CursorRow() const { return cursor_row_; }
  int CursorColumn() const { return cursor_col_; }
  uint16_t CursorShape() const { return cursor_shape_; }

  // Text modes: low byte the character, high byte the attribute.
  uint16_t Cell(int row, int column) const { return text_[row * columns_ + column]; }
  const std::array<uint16_t, platform::kMaxTextColumns * platform::kMaxTextRows>& TextMemory() const {
    return text_;
  }
  // Mode 13h: the glyph last drawn into 8x8 cell (row, column) as character
  // | colour << 8 (0: none), and whether it still stands there pixel for
  // pixel (as Vga::GlyphCell and Vga::GlyphStands).
  uint16_t GlyphCell(int row, int column) const { return glyphs_[row * platform::kGlyphColumns + column]; }
  bool GlyphStands(int row, int column) const { return stands_[row * platform::kGlyphColumns + column]; }
  // Mode 13h: one colour index per pixel, row by row.
  const std::array<uint8_t, platform::kGraphicsBytes>& Pixels() const { return pixels_; }
  // The colour table (6 bits a component) and the index each attribute
  // colour (0..15) selects.
  const platform::ColourTable& Colours() const { return colours_; }
  uint8_t AttributeColourIndex(int colour) const { return attribute_palette_[colour & 15]; }

 private:
  bool graphics_ = false;
  uint8_t mode_ = platform::kModeText80;
  int columns_ = 80, rows_ = 25;
  int cursor_row_ = 0, cursor_col_ = 0;
  uint16_t cursor_shape_ = 0x0607;
  std::array<uint16_t, platform::kMaxTextColumns * platform::kMaxTextRows> text_{};
  alignas(64) std::array<uint8_t, platform::kGraphicsBytes> pixels_{};
  std::array<uint16_t, platform::kGlyphColumns * platform::kGlyphRows> glyphs_{};
  std::bitset<platform::kGlyphColumns * platform::kGlyphRows> stands_;
  platform::ColourTable colours_{};
  std::array<uint8_t, 16> attribute_palette_{};
};

// The console's lines above the cursor (and the cursor's own line when text
// stands left of it), each ending in '\n' and without trailing blanks: the
// cells of a text mode, or the glyphs the teletype drew in mode 13h. A row
// filled to its last column runs on with the next, as the teletype wrapped it.
std::u32string ConsoleText(const Screen& screen);

}  // namespace zor::host
