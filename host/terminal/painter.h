// The emulated screen as terminal cells, and the bytes that bring a terminal
// from what it shows to the next picture: mode 13h as half-block cells (two
// pixels to a cell, upper in the foreground), scaled to fit at 4:3 and
// centred, with console text over it as real text; a text mode as its cells.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/frame/frame.h"
#include "host/terminal/text_encoding.h"
#include "platform/font/font.h"

namespace zor::host {

// How many colours the terminal shows.
enum class ColourDepth { k16, k256, kTrueColour };

// The depth a terminal announces: COLORTERM "truecolor" or "24bit" (or a
// TERM ending in "-direct") is 24-bit; a TERM with "256color", or any other
// COLORTERM, is 256; anything else 16. Either may be null.
ColourDepth ColourDepthFor(const char* term, const char* colorterm);

// A colour as the terminal is told it: its default colour, an index into
// its palette, or 24-bit red, green, blue.
using TermColour = uint32_t;
inline constexpr TermColour kDefaultColour = 0;
constexpr TermColour IndexedColour(int index) { return 0x01000000u | static_cast<uint32_t>(index); }
constexpr TermColour RgbColour(Rgb8 c) {
  return 0x02000000u | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
}

// The nearest colour of `depth`: itself in 24 bits, else the nearest of the
// 240 xterm colours beyond the first 16 (the 6x6x6 cube and 24 greys), else
// the nearest of the 16 ANSI colours taken as the VGA's text colours.
TermColour NearestColour(Rgb8 colour, ColourDepth depth);

// The 16-colour rendering of `colour` for each place of a 4x4 pattern of
// half pixels (row by row): an ordered dither between the two ANSI colours
// whose mix comes nearest, so that shades between them show as a blend.
std::array<TermColour, 16> DitheredColours(Rgb8 colour);

// Where the 320x200 picture goes on a terminal of this size, in cells: as
// large as fits with the shape of 4:3 (a cell taken as twice as high as
// wide, so half a cell is a square pixel), centred. Any size works.
PictureRect FitPicture(int term_columns, int term_rows);

// One terminal cell. `ch` kHalfBlock is a picture cell: upper pixel `fg`,
// lower pixel `bg` (the same pixel twice where there are no blocks); any
// other character is text in those colours.
struct Cell {
  static constexpr char32_t kHalfBlock = U'\u2580';
  char32_t ch = U' ';
  TermColour fg = kDefaultColour, bg = kDefaultColour;
  bool operator==(const Cell&) const = default;
};

class Painter {
 public:
  // The most cells drawn, however large the terminal says it is: a grid of
  // at most this size, centred on the terminal for the graphics mode, at its
  // top left for text. It bounds the memory and the bytes of a picture.
  static constexpr int kMaxColumns = 1000, kMaxRows = 500;

  // Text goes out through `text` (null: UTF-8). Where it is not UTF-8 there
  // are no block characters: a picture cell is a space in its colour, one
  // pixel row to a cell. With `set_palette` mode 13h sets the terminal's
  // palette to the PC's 256 colours (OSC 4, only the entries that changed)
  // and draws in its indexes, fewer bytes than 24-bit colour and as exact;
  // text modes keep `depth`'s colours, so that what stays on the screen
  // after the palette is put back shows as it was.
  explicit Painter(ColourDepth depth, TextEncoding* text = nullptr, bool set_palette = false)
      : depth_(depth), text_(text), set_palette_(set_palette) {}

  // The terminal has this size and nothing known on it; call Forget after
  // clearing it.
  void Resize(int columns, int rows);
  // The terminal was cleared (default colours): every cell now blank.
  void Forget();
  // The terminal's palette is its own again: the next picture in mode 13h
  // sets all of it.
  void ForgetPalette() { palette_shown_ = false; }
  // Whether the terminal's palette holds colours this painter set.
  bool PaletteSet() const { return palette_shown_; }
  // The terminal size given to Resize.
  int Columns() const { return term_columns_; }
  int Rows() const { return term_rows_; }
  // The cells drawn: the terminal's, up to kMaxColumns x kMaxRows.
  int GridColumns() const { return columns_; }
  int GridRows() const { return rows_; }
  // Where the picture goes in the grid.
  const PictureRect& Picture() const { return picture_; }

  // The next picture: `vga` in mode 13h. Console glyphs that still stand in
  // video memory show as text in their colour on colour 0, at their place in
  // the picture, each teletype row as one line (a row filled to its end runs
  // on with the next) below the one before.
  void ComposeGraphics(const Frame& vga);
  // The next picture: `vga` in a text mode, cell for cell from the top left.
  // Attribute 07h, the normal one, shows in the terminal's default colours.
  void ComposeText(const Frame& vga);
  // The composed picture, row by row, GridColumns() cells to a row.
  const std::vector<Cell>& Target() const { return target_; }

  // Appends to `out` the bytes that turn what the terminal shows into the
  // composed picture, cell by cell where they differ, and takes the picture
  // as shown. Appends nothing when nothing changed. The cursor is left
  // wherever the last cell put it.
  void EmitChanges(std::string& out);

 private:
  void UpdateColours(const platform::ColourTable& dac);
  void EmitPalette(std::string& out);
  void MoveTo(int row, int column, std::string& out);
  void SetColours(TermColour fg, TermColour bg, std::string& out);
  void EmitCell(const Cell& cell, std::string& out);

  // The grid's first cell on the terminal for this mode; a change of mode
  // moving it makes what was shown unknown.
  void PlaceGrid(int row, int column);

  // Appends `c` as the terminal takes text.
  void AppendText(char32_t c, std::string& out);
  bool Blocks() const { return text_ == nullptr || text_->IsUtf8(); }

  ColourDepth depth_;
  TextEncoding* text_;
  int term_columns_ = 0, term_rows_ = 0;
  int columns_ = 0, rows_ = 0;  // the grid
  int origin_row_ = 0, origin_col_ = 0;
  PictureRect picture_;
  std::vector<int> source_x_;  // per picture column, the pixel column it shows
  std::vector<int> source_y_;  // per half row of the picture, the pixel row
  std::vector<Cell> target_, shown_;
  bool colours_known_ = false;
  platform::ColourTable dac_{};
  TermColour colours_[256] = {};
  // With set_palette_: mode 13h in palette indexes, and the DAC colours the
  // terminal's palette holds.
  bool set_palette_ = false, palette_wanted_ = false, palette_shown_ = false;
  platform::ColourTable palette_{};
  std::array<std::array<TermColour, 16>, 256> dithered_{};  // with 16 colours
  // The terminal's cursor and colours while emitting; -1 / unknown between frames.
  int cursor_row_ = -1, cursor_col_ = -1;
  bool sgr_known_ = false;
  TermColour sgr_fg_ = kDefaultColour, sgr_bg_ = kDefaultColour;
};

using platform::AppendUtf8;

}  // namespace zor::host
