// One frame of the emulated screen: the value that carries a picture from
// the PC to every output (the presenter, the recordings, screenshots, every
// host). What the VGA shows is taken into it once, explicitly; its rendered
// 640x400 image is made once, on first use, however many outputs take it.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/vga.h"

namespace zor::host {

struct Rgb8 {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb8&) const = default;
};

// 640x400 colour indices (mode 13h pixels doubled; text as 80x25 cells of
// 8x16) and the 256 colours they select: a frame as the encoders and the
// windows take it.
struct Image {
  static constexpr int kWidth = 640, kHeight = 400;
  std::array<uint8_t, kWidth * kHeight> pixels;
  std::array<Rgb8, 256> palette;
};

// What the VGA displays at one moment. In mode 13h the picture (320x200
// colour indices) with the console glyphs drawn into it; in a text mode the
// cells with their characters and attributes; in both the colour table and
// the cursor. Its accessors read as the VGA's own. Neither copied nor moved
// by accident: a copy is CopyFrom, said where it is made.
class Frame {
 public:
  static constexpr int kWidth = Image::kWidth, kHeight = Image::kHeight;

  // An 80x25 text screen of blank cells, as nothing has been taken yet.
  Frame() = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Copies what `vga` shows now: the picture of the mode it is in, the
  // colours and the cursor. Copies only the mode's own memory; the image of
  // what was taken before is gone.
  void Take(const platform::Vga& vga);
  // The same taken state as `other`; its image is made again when asked for.
  void CopyFrom(const Frame& other);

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

  // The frame drawn as 640x400 indices and its 256 colours: mode 13h doubled
  // in both directions; a text mode cell by cell, glyph bits in the
  // foreground colour (attribute bits 0-3) and the rest in the background
  // (bits 4-6), each through AttributeColourIndex. 25-row modes use the
  // 8x16 font, 43 and 50 rows the 8x8 one; cells are stretched to fill
  // 640x400. No cursor. Made at the first call after Take and kept until
  // the next; one thread at a time.
  const Image& Rendered() const;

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
  mutable bool rendered_ = false;
  mutable Image image_;
};

// A new frame of what `vga` shows now (Frame::Take), for one that is not
// taken over and over.
std::unique_ptr<Frame> TakeFrame(const platform::Vga& vga);

// The console's lines above the cursor (and the cursor's own line when text
// stands left of it), each ending in '\n' and without trailing blanks: the
// cells of a text mode, or the glyphs the teletype drew in mode 13h. A row
// filled to its last column runs on with the next, as the teletype wrapped it.
std::u32string ConsoleText(const Frame& frame);

// Where the picture goes in an output, centred in it: in the output's own
// units (a window's pixels, a terminal's cells).
struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PictureRect&) const = default;
};

// The size of the largest rectangle of the picture's shape, 4:3, that fits
// in `width` x `height` square units (each at least 0): the side that
// limits it whole, the other rounded down. In 64 bits, so that no output's
// size overflows it; each output turns its own units into these and back.
struct FourToThreeSize {
  int64_t width = 0, height = 0;
};
FourToThreeSize FitFourToThree(int64_t width, int64_t height);

// A 6-bit DAC value widened to 8 bits so that 0 stays 0 and 63 becomes 255.
constexpr uint8_t WidenDac(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

}  // namespace zor::host
