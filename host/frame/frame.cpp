#include "host/frame/frame.h"

#include <cstring>

#include "platform/font/font.h"

namespace zor::host {
namespace {

void RenderGraphics(const Screen& screen, Frame& frame) {
  const uint8_t* source = screen.Pixels().data();
  uint8_t* target = frame.pixels.data();
  for (int y = 0; y < platform::kGraphicsHeight; ++y) {
    const uint8_t* in = source + y * platform::kGraphicsWidth;
    uint8_t* out = target + 2 * y * Frame::kWidth;
    for (int x = 0; x < platform::kGraphicsWidth; ++x) out[2 * x] = out[2 * x + 1] = in[x];
    std::memcpy(out + Frame::kWidth, out, Frame::kWidth);
  }
}

template <std::size_t kGlyphHeight>
void RenderText(const Screen& screen, const std::array<std::array<uint8_t, kGlyphHeight>, 256>& font,
                Frame& frame) {
  const int columns = screen.Columns();
  const int rows = screen.Rows();

  uint8_t colour_index[16];
  for (int colour = 0; colour < 16; ++colour) colour_index[colour] = screen.AttributeColourIndex(colour);

  // Where each column's cell starts on the canvas, and which glyph bit each
  // canvas x shows: 80 columns are 8 pixels wide, 40 columns 16.
  int cell_x[platform::kMaxTextColumns + 1];
  for (int c = 0; c <= columns; ++c) cell_x[c] = c * Frame::kWidth / columns;
  uint8_t bit_mask[Frame::kWidth];
  for (int c = 0; c < columns; ++c) {
    const int width = cell_x[c + 1] - cell_x[c];
    for (int x = 0; x < width; ++x) bit_mask[cell_x[c] + x] = static_cast<uint8_t>(0x80 >> (x * 8 / width));
  }

  const uint16_t* cells = screen.TextMemory().data();
  for (int y = 0; y < Frame::kHeight; ++y) {
    // Rows stretched to fill 400 lines: exact for 25 rows of 16 and 50 of 8.
    const int row = y * rows / Frame::kHeight;
    const int line = (y * rows - row * Frame::kHeight) * static_cast<int>(kGlyphHeight) / Frame::kHeight;
    const uint16_t* row_cells = cells + row * columns;
    uint8_t* out = frame.pixels.data() + y * Frame::kWidth;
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

FourToThreeSize FitFourToThree(int64_t width, int64_t height) {
  if (width * 3 <= height * 4) return {width, width * 3 / 4};
  return {height * 4 / 3, height};
}

void RenderFrame(const Screen& screen, Frame& frame) {
  if (screen.IsGraphics()) {
    RenderGraphics(screen, frame);
  } else if (screen.Rows() <= 25) {
    // The BIOS loads the 8x16 font for 25 rows and the 8x8 one for 43 or 50.
    RenderText(screen, platform::Font8x16(), frame);
  } else {
    RenderText(screen, platform::Font8x8(), frame);
  }
  const platform::ColourTable& colours = screen.Colours();
  for (int i = 0; i < 256; ++i)
    frame.palette[i] = {WidenDac(colours[i].r), WidenDac(colours[i].g), WidenDac(colours[i].b)};
}

}  // namespace zor::host
