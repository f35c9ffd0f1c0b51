#include "host/window/picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zor::host {
namespace {

// Below this difference in brightness (0..255) text is hard to read.
constexpr int kReadableContrast = 96;
// Frame pixels per mode 13h pixel, each way.
constexpr int kZoom = Frame::kWidth / platform::kGraphicsWidth;

constexpr uint32_t Xrgb(Rgb8 c) { return 0xFF000000u | (c.r << 16) | (c.g << 8) | c.b; }
constexpr int Brightness(Rgb8 c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }

}  // namespace

bool ScalingNamed(const char* value, Scaling* scaling) {
  const std::string_view name = value ? value : "";
  if (name.empty() || name == "sharp") {
    *scaling = Scaling::kSharp;
  } else if (name == "integer") {
    *scaling = Scaling::kInteger;
  } else {
    return false;
  }
  return true;
}

PictureRect PlacePicture(int output_width, int output_height, Scaling scaling) {
  const int steps = std::min(output_width / kStepWidth, output_height / kStepHeight);
  int width, height;
  if (scaling == Scaling::kInteger && steps >= 1) {
    width = steps * kStepWidth;
    height = steps * kStepHeight;
  } else if (output_width * 3 <= output_height * 4) {
    width = output_width;
    height = output_width * 3 / 4;
  } else {
    height = output_height;
    width = output_height * 4 / 3;
  }
  return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

void SharpPrescale(int picture_width, int picture_height, int* across, int* down) {
  *across = std::max(1, picture_width / Frame::kWidth);
  *down = std::max(1, picture_height / Frame::kHeight);
}

int OpeningSteps(int usable_width, int usable_height) {
  // Room for the borders and title bar the desktop adds around the window.
  constexpr int kBorderAllowance = 32, kTitleAllowance = 64;
  return std::max(1, std::min((usable_width - kBorderAllowance) / kStepWidth,
                              (usable_height - kTitleAllowance) / kStepHeight));
}

void PictureBuilder::Build(const platform::Vga& vga, const Frame& frame, bool cursor_on,
                           uint32_t* xrgb) const {
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = Xrgb(frame.palette[i]);
  const uint8_t* pixels = frame.pixels.data();
  for (int i = 0; i < Frame::kWidth * Frame::kHeight; ++i) xrgb[i] = colours[pixels[i]];
  if (vga.IsGraphics()) {
    MakeConsoleReadable(vga, frame, xrgb);
  } else if (cursor_on) {
    DrawCursor(vga, frame, xrgb);
  }
}

void PictureBuilder::MakeConsoleReadable(const platform::Vga& vga, const Frame& frame, uint32_t* xrgb) const {
  const Rgb8 background = frame.palette[0];
  const uint32_t readable = Brightness(background) < 128 ? 0xFFFFFFFFu : 0xFF000000u;
  const uint8_t* screen = vga.Pixels().data();
  for (int row = 0; row < platform::kGlyphRows; ++row) {
    for (int column = 0; column < platform::kGlyphColumns; ++column) {
      if (!vga.GlyphStands(row, column)) continue;
      const auto ink = static_cast<uint8_t>(vga.GlyphCell(row, column) >> 8);
      if (std::abs(Brightness(frame.palette[ink]) - Brightness(background)) >= kReadableContrast) continue;
      const uint8_t* cell = screen + row * 8 * platform::kGraphicsWidth + column * 8;
      for (int y = 0; y < 8 * kZoom; ++y) {
        uint32_t* out = xrgb + (row * 8 * kZoom + y) * Frame::kWidth + column * 8 * kZoom;
        const uint8_t* in = cell + (y / kZoom) * platform::kGraphicsWidth;
        for (int x = 0; x < 8 * kZoom; ++x) {
          if (in[x / kZoom] == ink) out[x] = readable;
        }
      }
    }
  }
}

void PictureBuilder::DrawCursor(const platform::Vga& vga, const Frame& frame, uint32_t* xrgb) const {
  const uint16_t shape = vga.CursorShape();
  if (shape & 0x2000) return;  // the BIOS's "no cursor" bit
  const int columns = vga.Columns(), rows = vga.Rows();
  const int row = vga.CursorRow(), column = vga.CursorColumn();
  const int cell_height = Frame::kHeight / rows;
  // Cursor lines are given for the 8-line cells of the colour adapter; the
  // VGA BIOS stretches them to its 16-line cells.
  const int glyph_lines = rows <= 25 ? 16 : 8;
  int first = (shape >> 8) & 0x1F, last = shape & 0x1F;
  if (glyph_lines == 16 && first < 8 && last < 8) {
    first = first == 0 ? 0 : first * 2 + 1;
    last = last * 2;
  }
  last = std::min(last, glyph_lines - 1);
  if (first > last) return;

  const uint8_t attribute = static_cast<uint8_t>(vga.Cell(row, column) >> 8);
  const uint32_t colour = Xrgb(frame.palette[vga.AttributeColourIndex(attribute & 0x0F)]);
  const int x0 = column * Frame::kWidth / columns, x1 = (column + 1) * Frame::kWidth / columns;
  const int y0 = row * cell_height + first * cell_height / glyph_lines;
  const int y1 = row * cell_height + (last + 1) * cell_height / glyph_lines;
  for (int y = y0; y < y1; ++y)
    std::fill(xrgb + y * Frame::kWidth + x0, xrgb + y * Frame::kWidth + x1, colour);
}

}  // namespace zor::host
