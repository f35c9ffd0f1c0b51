/*
 * Copies the state of the emulated VGA into a frame and turns that copy into a picture or into
 * plain text. Take and CopyFrom replace the copied state and mark the image stale; Rendered then
 * draws it at the next request, through RenderGraphics or RenderText by mode, and keeps it until
 * the state changes again. ConsoleText reads the cells or glyphs directly and needs no image.
 */
#include "host/frame/frame.h"

#include <algorithm>
#include <cstring>

#include "platform/font/font.h"

namespace zor::host {
namespace {

void RenderGraphics(const Frame& frame, Image& image) {
  const uint8_t* source = frame.Pixels().data();
  uint8_t* target = image.pixels.data();
  for (int y = 0; y < platform::kGraphicsHeight; ++y) {
    const uint8_t* in = source + y * platform::kGraphicsWidth;
    uint8_t* out = target + 2 * y * Image::kWidth;
    for (int x = 0; x < platform::kGraphicsWidth; ++x) out[2 * x] = out[2 * x + 1] = in[x];
    std::memcpy(out + Image::kWidth, out, Image::kWidth);
  }
}

// The glyph height comes from the font's type, so one body serves both the 8x16 and the 8x8 font.
template <std::size_t kGlyphHeight>
void RenderText(const Frame& frame, const std::array<std::array<uint8_t, kGlyphHeight>, 256>& font,
                Image& image) {
  const int columns = frame.Columns();
  const int rows = frame.Rows();

  uint8_t colour_index[16];
  for (int colour = 0; colour < 16; ++colour) colour_index[colour] = frame.AttributeColourIndex(colour);

  // Where each column's cell starts on the canvas, and which glyph bit each
  // canvas x shows: 80 columns are 8 pixels wide, 40 columns 16.
  int cell_x[platform::kMaxTextColumns + 1];
  // One entry more than there are columns: the last is 640, the right edge of the final cell.
  for (int c = 0; c <= columns; ++c) cell_x[c] = c * Image::kWidth / columns;
  uint8_t bit_mask[Image::kWidth];
  for (int c = 0; c < columns; ++c) {
    const int width = cell_x[c + 1] - cell_x[c];
    // In a 16-pixel cell x 0 and 1 both give 0x80, and x 14 and 15 both give 0x01, so each glyph
    // bit shows twice.
    for (int x = 0; x < width; ++x) bit_mask[cell_x[c] + x] = static_cast<uint8_t>(0x80 >> (x * 8 / width));
  }

  const uint16_t* cells = frame.TextMemory().data();
  for (int y = 0; y < Image::kHeight; ++y) {
    // Rows stretched to fill 400 lines: exact for 25 rows of 16 and 50 of 8.
    const int row = y * rows / Image::kHeight;
    const int line = (y * rows - row * Image::kHeight) * static_cast<int>(kGlyphHeight) / Image::kHeight;
    const uint16_t* row_cells = cells + row * columns;
    uint8_t* out = image.pixels.data() + y * Image::kWidth;
    for (int c = 0; c < columns; ++c) {
      const uint16_t cell = row_cells[c];
      const uint8_t attribute = static_cast<uint8_t>(cell >> 8);
      const uint8_t bits = font[cell & 0xFF][line];
      // Bit 7 of the attribute is blink, not a background colour.
      const uint8_t foreground = colour_index[attribute & 0x0F];
      const uint8_t background = colour_index[(attribute >> 4) & 0x07];
      for (int x = cell_x[c]; x < cell_x[c + 1]; ++x) out[x] = (bits & bit_mask[x]) ? foreground : background;
    }
  }
}

}  // namespace

// Cross-multiplying finds the limiting side without rounding: 1000x1000 is limited by its width
// and gives 1000x750, 1920x1080 by its height and gives 1440x1080.
FourToThreeSize FitFourToThree(int64_t width, int64_t height) {
  if (width * 3 <= height * 4) return {width, width * 3 / 4};
  return {height * 4 / 3, height};
}

void Frame::Take(const platform::Vga& vga) {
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
    // The loop sets bits only for cells that have a glyph, so bits left from an earlier take must
    // be cleared first.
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
    // The cells are packed by the current column count, so the sizes must be taken before this.
    // Entries past them keep older contents.
    std::copy_n(cells.begin(), columns_ * rows_, text_.begin());
  }
  rendered_ = false;
}

std::unique_ptr<Frame> TakeFrame(const platform::Vga& vga) {
  auto frame = std::make_unique<Frame>();
  frame->Take(vga);
  return frame;
}

// The image is left out and drawn again on demand. The list is kept by hand: a new field of taken
// state must be added here too.
void Frame::CopyFrom(const Frame& other) {
  graphics_ = other.graphics_;
  mode_ = other.mode_;
  columns_ = other.columns_;
  rows_ = other.rows_;
  cursor_row_ = other.cursor_row_;
  cursor_col_ = other.cursor_col_;
  cursor_shape_ = other.cursor_shape_;
  text_ = other.text_;
  pixels_ = other.pixels_;
  glyphs_ = other.glyphs_;
  stands_ = other.stands_;
  colours_ = other.colours_;
  attribute_palette_ = other.attribute_palette_;
  rendered_ = false;
}

const Image& Frame::Rendered() const {
  if (rendered_) return image_;
  if (IsGraphics()) {
    RenderGraphics(*this, image_);
  } else if (Rows() <= 25) {
    // The BIOS loads the 8x16 font for 25 rows and the 8x8 one for 43 or 50.
    RenderText(*this, platform::Font8x16(), image_);
  } else {
    RenderText(*this, platform::Font8x8(), image_);
  }
  // The pixels hold indices only, so the colours are filled in for both kinds of mode. A component
  // of 32 becomes 128 | 2 = 130.
  for (int i = 0; i < 256; ++i)
    image_.palette[i] = {WidenDac(colours_[i].r), WidenDac(colours_[i].g), WidenDac(colours_[i].b)};
  rendered_ = true;
  return image_;
}

std::u32string ConsoleText(const Frame& screen) {
  const bool graphics = screen.IsGraphics();
  const int columns = graphics ? platform::kGlyphColumns : screen.Columns();
  auto char_at = [&](int row, int column) {
    return static_cast<uint8_t>((graphics ? screen.GlyphCell(row, column) : screen.Cell(row, column)) & 0xFF);
  };
  // With the cursor at the top left this is -1, so the loop does not run and the text is empty.
  const int last_row = screen.CursorRow() - (screen.CursorColumn() == 0 ? 1 : 0);
  std::u32string text, line;
  // The length of `line` up to its last character that is not a space; blanks between words
  // survive the cut.
  std::size_t kept = 0;
  for (int row = 0; row <= last_row; ++row) {
    for (int column = 0; column < columns; ++column) {
      const uint8_t ch = char_at(row, column);
      const char32_t cp = platform::CellCharacter(ch);
      line += cp;
      if (cp != U' ') kept = line.size();
    }
    // A glyph cell is 0 until the teletype writes it, so a written blank
    // there still counts; text cells are blank from the start.
    const uint8_t last = char_at(row, columns - 1);
    const bool filled = graphics ? screen.GlyphCell(row, columns - 1) != 0 : last != 0 && last != ' ';
    // Neither `line` nor `kept` is reset here, so a full 80-column row followed by 5 characters
    // makes one line of 85. The last row always ends its line, even when full.
    if (row < last_row && filled) continue;
    line.resize(kept);
    text += line + U"\n";
    line.clear();
    kept = 0;
  }
  return text;
}

}  // namespace zor::host
