/*
 * Drives the emulated PC that ThePc() returns: its screen modes, pixels, text cells, colour table,
 * keys and clock. Nothing is kept here between calls; mode, cursor and pixels live in that
 * machine, so each function acts on what the last one left there. Images travel as blocks, a
 * four-byte header and then rows of one byte a pixel, which CaptureImage fills and BlitImage
 * draws. Both need graphics mode first, and a blit also ends the frame.
 */
#include "display/display.h"

#include <algorithm>
#include <cstring>

#include "run/run.h"

namespace zor {
namespace {

using platform::kGraphicsHeight;
using platform::kGraphicsWidth;

constexpr uint8_t kNormalAttribute = 0x07;

// Low byte first; the caller makes sure that both bytes are there.
uint16_t ReadWord(std::span<const uint8_t> block, int at) {
  return static_cast<uint16_t>(block[at] | (block[at + 1] << 8));
}

}  // namespace

void EnterGraphicsMode() {
  platform::Pc& pc = ThePc();
  if (!pc.host.HasGraphicsMode()) RaiseFatalError(kIllegalFunctionCall, kSiteEnterGraphics);
  if (pc.vga.Mode() != platform::kModeGraphics) pc.vga.SetMode(platform::kModeGraphics);
}

void EnterTextMode() {
  platform::Vga& vga = ThePc().vga;
  // Returning early keeps the text and cursor already on a 25-row screen; any other row count gets
  // a fresh mode set.
  if (vga.Mode() == platform::kModeText80 && vga.Rows() == 25) return;
  vga.SetMode(platform::kModeText80);
}

void CaptureImage(int x1, int y1, int x2, int y2, std::span<uint8_t> block) {
  platform::Vga& vga = ThePc().vga;
  // Corners may come in either order and both are included: x from 58 to 10 gives a width of 49.
  int left = std::min(x1, x2), right = std::max(x1, x2);
  int top = std::min(y1, y2), bottom = std::max(y1, y2);
  int width = right - left + 1, height = bottom - top + 1;
  if (!vga.IsGraphics() || left < 0 || top < 0 || right >= kGraphicsWidth || bottom >= kGraphicsHeight ||
      block.size() < static_cast<std::size_t>(kImageHeaderBytes + width * height)) {
    RaiseFatalError(kIllegalFunctionCall, kSiteCapture);
  }
  // The header holds the width in bits, eight a pixel: 49x49 is stored as 392 and 49, bytes 88 01
  // 31 00 in hex.
  int width_bits = width * 8;
  block[0] = static_cast<uint8_t>(width_bits);
  block[1] = static_cast<uint8_t>(width_bits >> 8);
  block[2] = static_cast<uint8_t>(height);
  block[3] = static_cast<uint8_t>(height >> 8);
  const uint8_t* screen = vga.Pixels().data();
  for (int row = 0; row < height; ++row) {
    std::memcpy(&block[kImageHeaderBytes + row * width], screen + (top + row) * kGraphicsWidth + left,
                static_cast<std::size_t>(width));
  }
}

void BlitImage(int x, int y, std::span<const uint8_t> block) {
  platform::Pc& pc = ThePc();
  platform::Vga& vga = pc.vga;
  // The header must be present before its size can be read.
  if (block.size() < kImageHeaderBytes) RaiseFatalError(kIllegalFunctionCall, kSiteBlit);
  int width = ReadWord(block, 0) / 8, height = ReadWord(block, 2);
  if (!vga.IsGraphics() || x < 0 || y < 0 || x + width > kGraphicsWidth || y + height > kGraphicsHeight ||
      block.size() < static_cast<std::size_t>(kImageHeaderBytes + width * height)) {
    RaiseFatalError(kIllegalFunctionCall, kSiteBlit);
  }
  uint8_t* screen = vga.Pixels().data();
  const uint8_t* rows = block.data() + kImageHeaderBytes;
  // Full-width rows lie end to end in screen memory, so one copy does for all.
  if (x == 0 && width == kGraphicsWidth) {
    std::memcpy(screen + y * kGraphicsWidth, rows, static_cast<std::size_t>(width * height));
  } else {
    for (int row = 0; row < height; ++row) {
      std::memcpy(screen + (y + row) * kGraphicsWidth + x, rows + row * width,
                  static_cast<std::size_t>(width));
    }
  }
  pc.FinishFrame();
}

void ClearScreen() {
  platform::Vga& vga = ThePc().vga;
  vga.Blank(kNormalAttribute);
  vga.SetCursor(0, 0);
}

void PrintLine(const std::string& text) {
  platform::Vga& vga = ThePc().vga;
  int columns = vga.Columns();
  // The last row is the key line and not part of the text area.
  int last = std::max(vga.Rows() - 2, 0);
  int row = vga.CursorRow(), column = vga.CursorColumn();
  auto new_line = [&] {
    column = 0;
    if (row < last) {
      ++row;
    } else {
      vga.ScrollUp(0, last, kNormalAttribute);
    }
  };
  // Text too long for the rest of a started line moves whole to the next.
  if (column > 0 && column + static_cast<int>(text.size()) > columns) new_line();
  for (char ch : text) {
    // Wrapping waits for another character, so text that exactly fills a line leaves no blank one
    // after it.
    if (column == columns) new_line();
    vga.WriteCell(row, column, static_cast<uint8_t>(ch), kNormalAttribute);
    ++column;
  }
  new_line();
  vga.SetCursor(row, column);
}

std::string PollKey() {
  platform::Pc& pc = ThePc();
  // Polled even when keys come from standard input, so that a quit request is still noticed.
  pc.host.PollKeys(pc);
  if (pc.QuitRequested()) EndRun();
  if (!StdinIsConsoleForRun()) {
    int byte = pc.dos().ReadStdinByte();
    if (byte < 0) EndRun();
    return std::string(1, static_cast<char>(byte));
  }
  std::optional<platform::KeyPress> key = pc.keyboard.Pop();
  if (!key || *key == platform::kCtrlBreak) return "";
  // Keys without a character return a zero and their scan code; 0xE0 with no scan code is an
  // ordinary character.
  if (key->character == 0 || (key->character == 0xE0 && key->scan_code != 0)) {
    return std::string{'\0', static_cast<char>(key->scan_code)};
  }
  return std::string(1, static_cast<char>(key->character));
}

float TimeOfDay() {
  platform::ClockReading t = ThePc().dos().TimeOfDay();
  // At most 8,639,999, which a float holds exactly, so only the division rounds.
  int hundredths = ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
  return static_cast<float>(hundredths) / 100.0f;
}

void WriteColourEntry(int index, int red, int green, int blue) {
  platform::Vga& vga = ThePc().vga;
  // The index goes first; the data port then takes red, green and blue in turn.
  vga.OutPort(platform::kDacWriteIndexPort, static_cast<uint8_t>(index));
  vga.OutPort(platform::kDacDataPort, static_cast<uint8_t>(red));
  vga.OutPort(platform::kDacDataPort, static_cast<uint8_t>(green));
  vga.OutPort(platform::kDacDataPort, static_cast<uint8_t>(blue));
}

}  // namespace zor
