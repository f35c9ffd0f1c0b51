// The emulated VGA card: text modes, mode 13h, the colour table (DAC) with
// its ports, and the BIOS video services the demo needs (mode set, cursor,
// teletype output, scrolling). Plain state; hosts read it to show the screen.
#pragma once

#include <array>
#include <cstdint>

namespace zor::platform {

inline constexpr int kGraphicsWidth = 320;
inline constexpr int kGraphicsHeight = 200;
inline constexpr int kGraphicsBytes = kGraphicsWidth * kGraphicsHeight;
inline constexpr int kMaxTextColumns = 80;
inline constexpr int kMaxTextRows = 50;
inline constexpr int kGlyphColumns = kGraphicsWidth / 8;  // the teletype grid of mode 13h
inline constexpr int kGlyphRows = kGraphicsHeight / 8;
// The colour the console's teletype draws its text in, in mode 13h.
inline constexpr uint8_t kConsoleColour = 15;
inline constexpr uint16_t kDacWriteIndexPort = 0x3C8;
inline constexpr uint16_t kDacDataPort = 0x3C9;

// BIOS mode numbers this card knows.
inline constexpr uint8_t kModeText40 = 0x01;    // 40x25 colour text
inline constexpr uint8_t kModeText80 = 0x03;    // 80x25 colour text (43/50 rows with the 8x8 font)
inline constexpr uint8_t kModeMono80 = 0x07;    // 80x25 monochrome text
inline constexpr uint8_t kModeGraphics = 0x13;  // 320x200, 256 colours

struct Rgb6 {
  uint8_t r = 0, g = 0, b = 0;  // 0..63 each
  bool operator==(const Rgb6&) const = default;
};

using ColourTable = std::array<Rgb6, 256>;

// What the BIOS reports of the display: enough to put it back at the run's end.
struct DisplayState {
  uint8_t mode = kModeText80;
  bool colour = true;
  int columns = 80;
  int rows = 25;
  uint8_t page = 0;
  uint16_t cursor_shape = 0x0607;  // start line << 8 | end line
  bool operator==(const DisplayState&) const = default;
};

class Vga {
 public:
  Vga();

  // BIOS set mode: clears the screen, homes the cursor, resets page and cursor
  // shape and loads the mode's default colours. Text modes come up 25 rows.
  void SetMode(uint8_t mode);
  // BIOS character-generator load in text mode: 25, 43 or 50 rows; clears.
  void SetTextRows(int rows);
  DisplayState State() const;
  void SetPage(uint8_t page) { page_ = page; }
  void SetCursorShape(uint16_t shape) { cursor_shape_ = shape; }

  bool IsGraphics() const { return mode_ == kModeGraphics; }
  uint8_t Mode() const { return mode_; }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

  // Port I/O. Only the DAC ports are wired; other writes are ignored.
  void OutPort(uint16_t port, uint8_t value);
  uint8_t InPort(uint16_t port) const;

  // The cursor, 0-based (row, column), in text cells (in mode 13h, 40x25
  // cells of 8x8 pixels).
  int CursorRow() const { return cursor_row_; }
  int CursorColumn() const { return cursor_col_; }
  void SetCursor(int row, int column);

  // BIOS teletype output: BEL ignored, BS, CR, LF handled, other bytes drawn
  // with `attribute` (text) or colour `attribute` (mode 13h), wrapping at the
  // right edge and scrolling the whole screen at the bottom.
  void WriteTeletype(uint8_t ch, uint8_t attribute);
  // Writes one character cell at the cursor without moving it.
  void WriteCell(int row, int column, uint8_t ch, uint8_t attribute);
  // Scrolls rows [top, bottom] (0-based, inclusive) up one line, the new line
  // blank in `attribute`.
  void ScrollUp(int top, int bottom, uint8_t attribute);
  // Blanks the whole screen: pixels 0, or cells of space in `attribute`.
  void Blank(uint8_t attribute);

  // Text cells: low byte the character, high byte the attribute.
  uint16_t Cell(int row, int column) const { return text_[row * columns_ + column]; }
  const std::array<uint16_t, kMaxTextColumns * kMaxTextRows>& TextMemory() const { return text_; }
  // Mode 13h: the character and colour last drawn as a glyph into 8x8 cell
  // (row, column) of the 40x25 grid, as character | colour << 8, or 0 where
  // none was drawn since the screen was blanked. Lets a host show console
  // text as text; the pixels may have been drawn over since.
  uint16_t GlyphCell(int row, int column) const { return glyphs_[row * kGlyphColumns + column]; }
  // Mode 13h: true while 8x8 cell (row, column) still shows, pixel for
  // pixel, the glyph the teletype drew there, and that glyph is not blank:
  // console text that stands on the screen.
  bool GlyphStands(int row, int column) const;
  // Mode 13h memory, one byte per pixel, row by row.
  std::array<uint8_t, kGraphicsBytes>& Pixels() { return pixels_; }
  const std::array<uint8_t, kGraphicsBytes>& Pixels() const { return pixels_; }
  const ColourTable& Colours() const { return dac_; }
  // The colour index an attribute colour (0..15) selects: the attribute
  // controller's palette registers, as each mode set leaves them.
  uint8_t AttributeColourIndex(int colour) const { return attribute_palette_[colour & 15]; }
  uint16_t CursorShape() const { return cursor_shape_; }

 private:
  void LoadDefaultColours();
  void DrawGlyph8x8(int row, int column, uint8_t ch, uint8_t colour);

  uint8_t mode_ = kModeText80;
  int columns_ = 80;
  int rows_ = 25;
  uint8_t page_ = 0;
  uint16_t cursor_shape_ = 0x0607;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  std::array<uint16_t, kMaxTextColumns * kMaxTextRows> text_{};
  // On a 64-byte boundary, and so is every row (320 bytes): rows copied in from a block
  // aligned the same way go fastest.
  alignas(64) std::array<uint8_t, kGraphicsBytes> pixels_{};
  std::array<uint16_t, kGlyphColumns * kGlyphRows> glyphs_{};
  ColourTable dac_{};
  std::array<uint8_t, 16> attribute_palette_{};
  uint8_t dac_index_ = 0;
  uint8_t dac_component_ = 0;  // 0 red, 1 green, 2 blue
};

// The standard VGA default colours of mode 13h (16 EGA colours, 16 greys,
// 216 hues, 8 black) and the 64-entry EGA table that colour text modes load.
const ColourTable& DefaultGraphicsColours();
const ColourTable& DefaultTextColours();

}  // namespace zor::platform
