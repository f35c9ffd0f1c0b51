#include "host/window/picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/font/font.h"

namespace zor::host {
namespace {

// The colour the console's teletype draws in mode 13h.
constexpr uint8_t kConsoleColour = 15;
// Below this difference in brightness (0..255) text is hard to read.
constexpr int kReadableContrast = 96;
// Frame pixels per mode 13h pixel, each way.
constexpr int kZoom = Frame::kWidth / platform::kGraphicsWidth;

constexpr uint32_t Xrgb(Rgb8 c) { return 0xFF000000u | (c.r << 16) | (c.g << 8) | c.b; }
constexpr int Brightness(Rgb8 c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }

uint64_t Pack(const std::array<uint8_t, 8>& rows) {
  uint64_t bits = 0;
  for (uint8_t row : rows) bits = (bits << 8) | row;
  return bits;
}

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

PictureBuilder::PictureBuilder() {
  for (const auto& glyph : platform::Font8x8()) {
    if (uint64_t bits = Pack(glyph)) glyphs_.push_back(bits);
  }
  std::sort(glyphs_.begin(), glyphs_.end());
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
  const Rgb8 text = frame.palette[kConsoleColour], background = frame.palette[0];
  if (std::abs(Brightness(text) - Brightness(background)) >= kReadableContrast) return;
  const uint32_t readable = Brightness(background) < 128 ? 0xFFFFFFFFu : 0xFF000000u;

  // The teletype draws a glyph as colour 15 on colour 0 into an 8x8 cell;
  // a cell holding exactly that is console text.
  const uint8_t* screen = vga.Pixels().data();
  for (int row = 0; row < platform::kGraphicsHeight / 8; ++row) {
    for (int column = 0; column < platform::kGraphicsWidth / 8; ++column) {
      const uint8_t* cell = screen + row * 8 * platform::kGraphicsWidth + column * 8;
      uint64_t bits = 0;
      bool glyph_colours = true;
      for (int y = 0; y < 8 && glyph_colours; ++y) {
        for (int x = 0; x < 8; ++x) {
          const uint8_t p = cell[y * platform::kGraphicsWidth + x];
          if (p != 0 && p != kConsoleColour) {
            glyph_colours = false;
            break;
          }
          bits = (bits << 1) | (p == kConsoleColour);
        }
      }
      if (!glyph_colours || bits == 0 || !std::binary_search(glyphs_.begin(), glyphs_.end(), bits)) continue;
      for (int y = 0; y < 8 * kZoom; ++y) {
        uint32_t* out = xrgb + (row * 8 * kZoom + y) * Frame::kWidth + column * 8 * kZoom;
        const uint8_t* in = cell + (y / kZoom) * platform::kGraphicsWidth;
        for (int x = 0; x < 8 * kZoom; ++x) {
          if (in[x / kZoom] == kConsoleColour) out[x] = readable;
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
