// The demo's display and input services, on the emulated PC.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/image_block.h"

namespace zor {

// 320x200 in 256 colours, every pixel 0, the default colours; error 5 on a
// display without the mode. Does nothing when already in it.
void EnterGraphicsMode();
// 80x25 colour text, blank. Does nothing when already in it.
void EnterTextMode();
// Copies the rectangle with corners (x1, y1), (x2, y2) into `block`, header
// first. Error 5 when it leaves the screen or the block is too small.
void CaptureImage(int x1, int y1, int x2, int y2, std::span<uint8_t> block);
// Copies the block's rows to the screen with its top left at (x, y); error 5
// when any of it would lie outside the screen.
void BlitImage(int x, int y, std::span<const uint8_t> block);
// Every pixel 0, or every cell blank in attribute 07h; cursor to row 1, column 1.
void ClearScreen();
// Writes the text at the cursor in attribute 07h, then moves to column 1 of
// the next row, scrolling rows 1-24 when on row 24.
void PrintLine(const std::string& text);
// Never waits. "" when no key is waiting, else one key: its character, or
// for a key without one (F1, the arrows) a zero byte then its scan code.
// With standard input redirected, takes its next byte; its end ends the run.
std::string PollKey();
// Seconds since midnight from the DOS clock, rounded to single precision.
float TimeOfDay();
// One colour-table entry through the VGA's DAC ports: the entry's number
// to 3C8h, then its three 6-bit levels (red first) to 3C9h, low bytes only.
void WriteColourEntry(int index, int red, int green, int blue);

}  // namespace zor
