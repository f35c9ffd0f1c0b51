/*
 * Copies the displayed VGA state into a Screen and turns such a copy into plain console text. Take
 * stores the mode flag and size first, then only that mode's memory; the other mode's arrays keep
 * older contents, so readers must check IsGraphics. ConsoleText does so and picks glyph or text
 * cells.
 */
#include "host/frame/screen.h"

#include <algorithm>

#include "platform/font/font.h"

namespace zor::host {

void Screen::Take(const platform::Vga& vga) {
  graphics_ = vga.IsGraphics();
  mode_ = vga.Mode();
  columns_ = vga.Columns();
  rows_ = vga.Rows();
  cursor_row_ = vga.CursorRow();
  cursor_col_ = vga.CursorColumn();
  cursor_shape_ = vga.CursorShape();
  colours_ = vga.Colours();
  for (int colour = 0; colour < 16; ++colour) attribute_palette_[colour] = vga.AttributeColourIndex(colour);
  if (graphics_) {
    pixels_ = vga.Pixels();
    // Bits are set below only for cells with a glyph, so older ones must go first.
    stands_.reset();
    for (int row = 0; row < platform::kGlyphRows; ++row) {
      for (int column = 0; column < platform::kGlyphColumns; ++column) {
        const int at = row * platform::kGlyphColumns + column;
        glyphs_[at] = vga.GlyphCell(row, column);
        if (glyphs_[at] != 0) stands_[at] = vga.GlyphStands(row, column);
      }
    }
  } else {
    const auto& cells = vga.TextMemory();
    std::copy_n(cells.begin(), columns_ * rows_, text_.begin());
  }
}

std::u32string ConsoleText(const Screen& screen) {
  const bool graphics = screen.IsGraphics();
  const int columns = graphics ? platform::kGlyphColumns : screen.Columns();
  auto char_at = [&](int row, int column) {
    return static_cast<uint8_t>((graphics ? screen.GlyphCell(row, column) : screen.Cell(row, column)) & 0xFF);
  };
  // Cursor at row 3, column 0 gives 2; at row 0, column 0 it gives -1 and the text is empty.
  const int last_row = screen.CursorRow() - (screen.CursorColumn() == 0 ? 1 : 0);
  std::u32string text, line;
  std::size_t kept = 0;
  for (int row = 0; row <= last_row; ++row) {
    for (int column = 0; column < columns; ++column) {
      const uint8_t ch = char_at(row, column);
      const char32_t cp = platform::CellCharacter(ch);
      line += cp;
      // Counted from the start of the joined line, so blanks ending a wrapped row stay when text
      // follows.
      if (cp != U' ') kept = line.size();
    }
    // A glyph cell is 0 until the teletype writes it, so a written blank
    // there still counts; text cells are blank from the start.
    const uint8_t last = char_at(row, columns - 1);
    const bool filled = graphics ? screen.GlyphCell(row, columns - 1) != 0 : last != 0 && last != ' ';
    // The last row never runs on, or its text would be left in `line` and lost.
    if (row < last_row && filled) continue;
    line.resize(kept);
    text += line + U"\n";
    line.clear();
    kept = 0;
  }
  return text;
}

}  // namespace zor::host
