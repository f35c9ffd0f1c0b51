/*
 * Composes a frame into a grid of wanted cells, then writes escape sequences for the cells that
 * differ from those last written. Resize fits the picture and sizes the grids that the later steps
 * index. ComposeGraphics or ComposeText fills target_, and EmitChanges sends the differences and
 * notes them in shown_, so each call costs about as much as the picture changed. Colours go
 * through tables with one entry per palette index, rebuilt when the palette changes. The cursor
 * place and colours last sent are tracked as well, to leave out needless sequences.
 */
#include "host/terminal/painter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "host/terminal/images.h"
#include "platform/font/font.h"

namespace zor::host {
namespace {

using platform::kGlyphColumns;
using platform::kGlyphRows;
using platform::kGraphicsHeight;
using platform::kGraphicsWidth;

// The 16 ANSI colours as the VGA's text mode shows them.
constexpr Rgb8 kAnsi16[16] = {{0, 0, 0},     {170, 0, 0},    {0, 170, 0},    {170, 85, 0},
                              {0, 0, 170},   {170, 0, 170},  {0, 170, 170},  {170, 170, 170},
                              {85, 85, 85},  {255, 85, 85},  {85, 255, 85},  {255, 255, 85},
                              {85, 85, 255}, {255, 85, 255}, {85, 255, 255}, {255, 255, 255}};
constexpr uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// Distance between colours, green weighted most as the eye sees it.
int Distance(Rgb8 a, Rgb8 b) {
  int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

// Takes 16 to 255: first a 6x6x6 cube with red as its highest digit, then 24 greys from 232. Index
// 208 gives i = 192 = 5 * 36 + 2 * 6 + 0, so {255, 135, 0}. A smaller index would make i negative
// and read outside the levels.
Rgb8 Xterm256(int index) {
  if (index >= 232) {
    auto v = static_cast<uint8_t>(8 + 10 * (index - 232));
    return {v, v, v};
  }
  int i = index - 16;
  return {kCubeLevels[i / 36], kCubeLevels[(i / 6) % 6], kCubeLevels[i % 6]};
}

// The 4x4 ordered-dither thresholds, 0..15, spread so that every level
// lights evenly scattered half pixels.
constexpr uint8_t kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The two ANSI colours and the share of the second, in sixteenths, whose
// mix comes nearest to `colour`.
struct Mix {
  int first = 0, second = 0, share = 0;
};
// Tries each pair at each share and keeps the first of equal distances. {85, 85, 85} thus comes
// out as colours 0 and 7 at share 8, since (170 * 8 + 8) / 16 = 85 is met before colour 8 is
// tried.
Mix NearestMix(Rgb8 colour) {
  Mix best;
  int best_distance = -1;
  for (int a = 0; a < 16; ++a) {
    for (int b = a; b < 16; ++b) {
      // A colour mixed with itself is the same at any share, so one try is enough.
      for (int share = 0; share <= (a == b ? 0 : 16); ++share) {
        auto mix = [&](uint8_t x, uint8_t y) {
          return static_cast<uint8_t>((x * (16 - share) + y * share + 8) / 16);
        };
        const Rgb8 m{mix(kAnsi16[a].r, kAnsi16[b].r), mix(kAnsi16[a].g, kAnsi16[b].g),
                     mix(kAnsi16[a].b, kAnsi16[b].b)};
        const int d = Distance(colour, m);
        if (best_distance < 0 || d < best_distance) {
          best = {a, b, share};
          best_distance = d;
        }
      }
    }
  }
  return best;
}

// One colour of an SGR sequence: foreground (base 30) or background (40).
void AppendColour(TermColour colour, bool background, std::string& out) {
  // The top byte tells the kind: 0 is the terminal's default colour, 1 an index, anything else
  // 24-bit RGB. Indexes below 16 take the short codes, so index 12 as a background is 40 + 60 + 12
  // - 8 = 104.
  uint32_t kind = colour >> 24, value = colour & 0xFFFFFF;
  unsigned base = background ? 40 : 30;
  if (kind == 0) {
    AppendNumber(base + 9, out);
  } else if (kind == 1 && value < 8) {
    AppendNumber(base + value, out);
  } else if (kind == 1 && value < 16) {
    AppendNumber(base + 60 + value - 8, out);
  } else if (kind == 1) {
    AppendNumber(base + 8, out);
    out += ";5;";
    AppendNumber(value, out);
  } else {
    AppendNumber(base + 8, out);
    out += ";2;";
    AppendNumber(value >> 16, out);
    out += ';';
    AppendNumber((value >> 8) & 0xFF, out);
    out += ';';
    AppendNumber(value & 0xFF, out);
  }
}

}  // namespace

// Null counts as empty. A COLORTERM that is set but names no true colour still raises the depth to
// 256, whatever TERM says.
ColourDepth ColourDepthFor(const char* term, const char* colorterm) {
  std::string_view t = term ? term : "", c = colorterm ? colorterm : "";
  if (c == "truecolor" || c == "24bit" || (t.size() >= 7 && t.substr(t.size() - 7) == "-direct")) {
    return ColourDepth::kTrueColour;
  }
  if (t.find("256color") != std::string_view::npos || !c.empty()) return ColourDepth::k256;
  return ColourDepth::k16;
}

// Element y * 4 + x holds the colour for that place in the pattern. Share 0 gives the first colour
// everywhere and 16 the second everywhere; share 4 gives the second where the threshold is 0 to 3,
// the even rows and columns.
std::array<TermColour, 16> DitheredColours(Rgb8 colour) {
  const Mix mix = NearestMix(colour);
  std::array<TermColour, 16> out;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x)
      out[y * 4 + x] = IndexedColour(kBayer4[y][x] < mix.share ? mix.second : mix.first);
  }
  return out;
}

TermColour NearestColour(Rgb8 colour, ColourDepth depth) {
  if (depth == ColourDepth::kTrueColour) return RgbColour(colour);
  // With 256 colours the search starts at 16, as Xterm256 needs: the first sixteen differ from
  // terminal to terminal.
  int first = depth == ColourDepth::k256 ? 16 : 0, last = depth == ColourDepth::k256 ? 255 : 15;
  int best = first, best_distance = -1;
  for (int i = first; i <= last; ++i) {
    int d = Distance(colour, depth == ColourDepth::k256 ? Xterm256(i) : kAnsi16[i]);
    if (best_distance < 0 || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return IndexedColour(best);
}

PictureRect FitPicture(int term_columns, int term_rows) {
  // A cell is as high as two square pixels are wide: the rows are those of
  // the fit in half cells, and the columns the nearest to 4:3 for them.
  const int64_t columns = std::max(term_columns, 1), rows = std::max(term_rows, 1);
  const int64_t fit_rows = std::max<int64_t>(1, FitFourToThree(columns, 2 * rows).height / 2);
  // Rows * 8 / 3 rounded to nearest: 25 rows give 201 / 3 = 67 columns. Neither side falls below
  // 1, as Resize divides by both.
  const int64_t fit_columns = std::max<int64_t>(1, std::min(columns, (fit_rows * 8 + 1) / 3));
  PictureRect r;
  r.height = static_cast<int>(fit_rows);
  r.width = static_cast<int>(fit_columns);
  r.x = static_cast<int>((columns - fit_columns) / 2);
  r.y = static_cast<int>((rows - fit_rows) / 2);
  return r;
}

void Painter::Resize(int columns, int rows) {
  term_columns_ = std::max(columns, 1);
  term_rows_ = std::max(rows, 1);
  // The grid is capped, but the terminal's true size is kept: ComposeGraphics centres the grid
  // with it and EmitChanges finds the wrapping column by it.
  columns_ = std::min(term_columns_, kMaxColumns);
  rows_ = std::min(term_rows_, kMaxRows);
  picture_ = FitPicture(columns_, rows_);
  source_x_.resize(static_cast<std::size_t>(picture_.width));
  for (int i = 0; i < picture_.width; ++i) {
    // The pixel at the middle of each cell; 2 * i + 1 stays below twice the width, so the result
    // stays inside the picture.
    source_x_[i] = (2 * i + 1) * kGraphicsWidth / (2 * picture_.width);
  }
  int half_rows = 2 * picture_.height;
  source_y_.resize(static_cast<std::size_t>(half_rows));
  for (int j = 0; j < half_rows; ++j) source_y_[j] = (2 * j + 1) * kGraphicsHeight / (2 * half_rows);
  target_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), Cell{});
  Forget();
}

// The cells in shown_ are relative to the origin, so after a move they describe other places on
// the screen and have to be dropped.
void Painter::PlaceGrid(int row, int column) {
  if (row == origin_row_ && column == origin_col_) return;
  origin_row_ = row;
  origin_col_ = column;
  Forget();
}

// Sets the record to default cells, which EmitChanges then skips wherever the target is default
// too. The screen must therefore be blank when the next changes are written.
void Painter::Forget() {
  shown_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), Cell{});
  cursor_row_ = cursor_col_ = -1;
  sgr_known_ = false;
}

void Painter::UpdateColours(const platform::ColourTable& dac) {
  // The flag matters for the first call, when the new table might happen to equal the initial
  // dac_. Without this test each frame would repeat the colour search for all 256 entries.
  if (colours_known_ && dac == dac_) return;
  dac_ = dac;
  colours_known_ = true;
  for (int i = 0; i < 256; ++i) {
    Rgb8 c{WidenDac(dac[i].r), WidenDac(dac[i].g), WidenDac(dac[i].b)};
    colours_[i] = NearestColour(c, depth_);
    if (depth_ == ColourDepth::k16) dithered_[i] = DitheredColours(c);
  }
}

void Painter::ComposeGraphics(const Frame& vga) {
  PlaceGrid((term_rows_ - rows_) / 2, (term_columns_ - columns_) / 2);
  UpdateColours(vga.Colours());
  palette_wanted_ = set_palette_;
  // When the terminal's own palette is set, cells carry the PC's indexes unchanged. A palette
  // change then alters no cell, and EmitPalette alone shows it.
  TermColour indexes[256];
  for (int i = 0; i < 256; ++i) indexes[i] = IndexedColour(i);
  const TermColour* colours = set_palette_ ? indexes : colours_;
  std::fill(target_.begin(), target_.end(), Cell{});

  // Console text that still stands in video memory; its glyphs' pixels show
  // as colour 0 under the text.
  bool is_text[kGlyphRows][kGlyphColumns] = {};
  bool any_text = false;
  for (int r = 0; r < kGlyphRows; ++r) {
    for (int c = 0; c < kGlyphColumns; ++c) {
      is_text[r][c] = vga.GlyphStands(r, c);
      any_text = any_text || is_text[r][c];
    }
  }

  const uint8_t* pixels = vga.Pixels().data();
  for (int j = 0; j < picture_.height; ++j) {
    int upper_y = source_y_[2 * j], lower_y = source_y_[2 * j + 1];
    // Without blocks a cell shows one pixel row: the one at its middle.
    if (!Blocks()) upper_y = lower_y = (2 * j + 1) * kGraphicsHeight / (2 * picture_.height);
    Cell* row = &target_[(picture_.y + j) * columns_ + picture_.x];
    for (int i = 0; i < picture_.width; ++i) {
      int x = source_x_[i];
      uint8_t upper = pixels[upper_y * kGraphicsWidth + x], lower = pixels[lower_y * kGraphicsWidth + x];
      if (any_text) {
        if (is_text[upper_y / 8][x / 8]) upper = 0;
        if (is_text[lower_y / 8][x / 8]) lower = 0;
      }
      if (depth_ == ColourDepth::k16) {
        // Sixteen colours alone turn the fire's shades into blotches: each
        // half pixel takes one of the two nearest in the dither's pattern,
        // fixed to its place so that still pixels stay still.
        const int at_x = i % 4, at_y = (2 * j) % 4;
        // The upper half takes pattern row 0 or 2 and the lower half the row after it. Without
        // blocks both halves share pixel and pattern row, so they come out equal and EmitCell can
        // draw the cell as a blank.
        row[i] = Cell{Cell::kHalfBlock, dithered_[upper][at_y * 4 + at_x],
                      dithered_[lower][(at_y + (Blocks() ? 1 : 0)) * 4 + at_x]};
      } else {
        row[i] = Cell{Cell::kHalfBlock, colours[upper], colours[lower]};
      }
    }
  }
  if (!any_text) return;

  int last_row = -1;
  for (int r = 0; r < kGlyphRows; ++r) {
    int first = 0;
    while (first < kGlyphColumns && !is_text[r][first]) ++first;
    if (first == kGlyphColumns) continue;
    // The line: this row's text, and the next row's while a row is filled
    // to its last column and the terminal has room for more.
    char32_t line[kGlyphColumns * kGlyphRows];
    uint8_t colour[kGlyphColumns * kGlyphRows];
    int length = 0, start_row = r, c = first;
    for (;;) {
      int end = kGlyphColumns;
      while (end > c && !is_text[r][end - 1]) --end;
      for (; c < end; ++c) {
        uint16_t g = vga.GlyphCell(r, c);
        // Gaps within the text become spaces, so the line stays in one piece.
        line[length] = is_text[r][c] ? platform::CellCharacter(g) : U' ';
        colour[length++] = is_text[r][c] ? static_cast<uint8_t>(g >> 8) : platform::kConsoleColour;
      }
      if (end < kGlyphColumns || r + 1 >= kGlyphRows || !is_text[r + 1][0]) break;
      int next_end = kGlyphColumns;
      while (!is_text[r + 1][next_end - 1]) --next_end;
      // A row that would not fit is left for the outer loop, which gives it a line of its own.
      if (length + next_end > columns_) break;
      // This is the outer loop's counter too, so a joined row is not placed a second time.
      ++r;
      c = 0;
    }

    // The cell row over the middle of the text row. If 12 cell rows show 200 pixels, text rows 10
    // and 11 both come to 5 (84 * 12 / 200 and 92 * 12 / 200), and the next line moves the second
    // to 6 so that it doesn't overwrite the first.
    int place_row = picture_.y + ((start_row * 8 + 4) * picture_.height) / kGraphicsHeight;
    place_row = std::max(place_row, last_row + 1);
    // Places only grow, so once one line falls below the grid the rest would too.
    if (place_row >= rows_) break;
    last_row = place_row;
    int place_col = picture_.x + first * 8 * picture_.width / kGraphicsWidth;
    // A line too long for its place moves left; one longer than the grid starts at column 0 and is
    // cut at the right.
    place_col = std::max(0, std::min(place_col, columns_ - length));
    for (int k = 0; k < length && place_col + k < columns_; ++k) {
      // The glyph's high byte is a whole palette index here, not split into foreground and
      // background as in ComposeText.
      target_[place_row * columns_ + place_col + k] = Cell{line[k], colours[colour[k]], colours[0]};
    }
  }
}

// Copies text cells one to one from the top left corner, cutting what the grid has no room for.
// Coming from a centred picture, PlaceGrid moves the origin and so forces a full redraw.
void Painter::ComposeText(const Frame& vga) {
  PlaceGrid(0, 0);
  UpdateColours(vga.Colours());
  palette_wanted_ = false;
  std::fill(target_.begin(), target_.end(), Cell{});
  int rows = std::min(vga.Rows(), rows_), columns = std::min(vga.Columns(), columns_);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      uint16_t cell = vga.Cell(r, c);
      auto attribute = static_cast<uint8_t>(cell >> 8);
      Cell& out = target_[r * columns_ + c];
      out.ch = platform::CellCharacter(cell);
      // Plain 0x07 text keeps the colours of a default Cell. Otherwise the low four bits are the
      // foreground and the next three the background: 0x1E is 14 on 1, and bit 7 is ignored.
      if (attribute != 0x07) {
        out.fg = colours_[vga.AttributeColourIndex(attribute & 15)];
        out.bg = colours_[vga.AttributeColourIndex((attribute >> 4) & 7)];
      }
    }
  }
}

// Rows and columns count from 0 here and from 1 in the sequence, where a left-out number means 1:
// row 4, column 0 is ESC [ 5 H, and one step right is ESC [ C. A cursor of -1 is unknown and
// forces the absolute form.
void Painter::MoveTo(int row, int column, std::string& out) {
  if (row == cursor_row_ && column == cursor_col_) return;
  if (row == cursor_row_ && column > cursor_col_ && cursor_col_ >= 0) {
    out += "\x1b[";
    if (column - cursor_col_ > 1) AppendNumber(static_cast<unsigned>(column - cursor_col_), out);
    out += 'C';
  } else {
    out += "\x1b[";
    AppendNumber(static_cast<unsigned>(row + 1), out);
    if (column > 0) {
      out += ';';
      AppendNumber(static_cast<unsigned>(column + 1), out);
    }
    out += 'H';
  }
  cursor_row_ = row;
  cursor_col_ = column;
}

void Painter::SetColours(TermColour fg, TermColour bg, std::string& out) {
  bool set_fg = !sgr_known_ || fg != sgr_fg_, set_bg = !sgr_known_ || bg != sgr_bg_;
  if (!set_fg && !set_bg) return;
  out += "\x1b[";
  if (set_fg) AppendColour(fg, false, out);
  if (set_fg && set_bg) out += ';';
  if (set_bg) AppendColour(bg, true, out);
  out += 'm';
  sgr_known_ = true;
  sgr_fg_ = fg;
  sgr_bg_ = bg;
}

void Painter::AppendText(char32_t c, std::string& out) {
  if (text_ != nullptr) {
    text_->Append(c, out);
  } else {
    AppendUtf8(c, out);
  }
}

void Painter::EmitCell(const Cell& cell, std::string& out) {
  if (cell.ch != Cell::kHalfBlock) {
    SetColours(cell.fg, cell.bg, out);
    AppendText(cell.ch, out);
    return;
  }
  // Two pixels: upper half block, lower half block, a full block or a blank,
  // whichever needs the fewest colour changes.
  TermColour upper = cell.fg, lower = cell.bg;
  // Equal halves need one colour. A blank does if the background already has it, a full block if
  // the foreground has; otherwise the background alone changes, as passing sgr_fg_ back leaves the
  // foreground unsent.
  if (upper == lower) {
    if (sgr_known_ && sgr_bg_ == upper) {
      out += ' ';
    } else if (sgr_known_ && sgr_fg_ == upper && Blocks()) {
      AppendUtf8(U'\u2588', out);
    } else {
      SetColours(sgr_known_ ? sgr_fg_ : upper, upper, out);
      out += ' ';
    }
    return;
  }
  auto changes = [this](TermColour fg, TermColour bg) {
    return sgr_known_ ? (fg != sgr_fg_) + (bg != sgr_bg_) : 2;
  };
  // With foreground 1 and background 4 set, a cell of 4 over 1 costs two changes as an upper block
  // but none as a lower one. A tie goes to the upper block.
  if (changes(lower, upper) < changes(upper, lower)) {
    SetColours(lower, upper, out);
    AppendUtf8(U'\u2584', out);
  } else {
    SetColours(upper, lower, out);
    AppendUtf8(Cell::kHalfBlock, out);
  }
}

void Painter::EmitPalette(std::string& out) {
  // One OSC 4 for all the entries that differ, each as its 8-bit widening.
  static constexpr char kHex[] = "0123456789abcdef";
  bool any = false;
  for (int i = 0; i < 256; ++i) {
    // Until a palette has been sent, every entry goes out.
    if (palette_shown_ && palette_[i] == dac_[i]) continue;
    out += any ? ";" : "\x1b]4;";
    any = true;
    AppendNumber(static_cast<unsigned>(i), out);
    out += ";rgb:";
    for (uint8_t v : {dac_[i].r, dac_[i].g, dac_[i].b}) {
      const uint8_t wide = WidenDac(v);
      // Puts a slash between components but none before the first: 255, 0 and 170 become
      // rgb:ff/00/aa.
      if (out.back() != ':') out += '/';
      out += kHex[wide >> 4];
      out += kHex[wide & 15];
    }
  }
  if (any) out += "\x1b\\";
  palette_ = dac_;
  palette_shown_ = true;
}

void Painter::EmitChanges(std::string& out) {
  // Other output may have come between calls, so the first cell written places the cursor and sets
  // both colours anew.
  cursor_row_ = cursor_col_ = -1;
  sgr_known_ = false;
  // Goes ahead of the cells, whose indexes refer to these entries.
  if (palette_wanted_) EmitPalette(out);
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < columns_; ++c) {
      const std::size_t at =
          static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(c);
      if (target_[at] == shown_[at]) continue;
      MoveTo(origin_row_ + r, origin_col_ + c, out);
      EmitCell(target_[at], out);
      shown_[at] = target_[at];
      // After the last column the terminal waits to wrap; place the cursor anew.
      cursor_col_ = origin_col_ + c + 1 < term_columns_ ? origin_col_ + c + 1 : -1;
      if (cursor_col_ < 0) cursor_row_ = -1;
    }
  }
}

}  // namespace zor::host
