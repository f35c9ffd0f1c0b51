// The bytes of terminal pictures made straight from indexed pixels and the
// PC's 6-bit colours: sixel (colour registers, then each six-row band
// run-length coded from the indices) and the kitty graphics protocol (raw
// RGB deflated lightly; later pictures replace only the rows that changed).
// Pure functions: nothing here knows the terminal or the PC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vga.h"

namespace zor::host {

// Appends `value` in decimal: the numbers inside escape sequences and
// sixel data, without the locale or a format string.
void AppendNumber(unsigned value, std::string& out);

// A 6-bit colour value as a sixel percentage, 0..100, rounded to nearest
// (no value falls on a half).
constexpr int SixelPercent(uint8_t value) { return (value * 200 + 63) / 126; }

// Appends a sixel picture of `width` x `height` indexed pixels (row by row)
// at the cursor: square pixels, each drawn in its own colour register, the
// registers of the colours it uses defined once at its head. Where
// `height` is not a multiple of six the last band leaves the rows below it
// as they were. The terminal leaves its cursor below the picture.
void AppendSixel(const uint8_t* pixels, int width, int height, const platform::ColourTable& colours,
                 std::string& out);
// The same for a picture made larger from a smaller one, without making it:
// its `height` lines are `lines` (a line may come again), each of
// `source_width` pixels, of which pixel c fills the next `widths[c]`
// columns of the picture (0: none). The same bytes as AppendSixel of the
// picture so made.
void AppendSixelScaled(const uint8_t* const* lines, int height, const int* widths, int source_width,
                       const platform::ColourTable& colours, std::string& out);

// The picture that a kitty terminal keeps as image 1, placement 1, over
// `columns` x `rows` cells from the cursor (which stays where it is),
// replacing whatever image 1 was: `width` x `height` indexed pixels sent as
// zlib-deflated 24-bit RGB. No answers are asked for.
void AppendKittyImage(const uint8_t* pixels, int width, int height, const platform::ColourTable& colours,
                      int columns, int rows, std::string& out);
// Replaces rows `top` .. `top + height - 1` of image 1 (of `width` pixels,
// as AppendKittyImage sent it) with `pixels`, the image staying where it is
// placed.
void AppendKittyRows(const uint8_t* pixels, int width, int top, int height,
                     const platform::ColourTable& colours, std::string& out);
// The same two, the RGB pixels not in the command but in the shared memory
// object `name` (WriteScaledRgb fills it), which the terminal reads and
// unlinks.
void AppendKittySharedImage(const std::string& name, int width, int height, int columns, int rows,
                            std::string& out);
void AppendKittySharedRows(const std::string& name, int width, int top, int height, std::string& out);
// The kitty command that asks whether the terminal reads shared memory: a
// picture of one pixel in the object `name`; a terminal that read it
// answers with kKittySharedAnswer, one that could not with an error.
std::string KittySharedMemoryQuery(const std::string& name);
inline constexpr char kKittySharedAnswer[] = "Gi=32;OK";
// `rows` rows of `source_width` indexed pixels from `source`, each pixel
// made `scale_x` wide and each row `scale_y` high, as 24-bit RGB into
// `rgb` (3 * source_width * scale_x * rows * scale_y bytes).
void WriteScaledRgb(const uint8_t* source, int source_width, int rows, int scale_x, int scale_y,
                    const platform::ColourTable& colours, uint8_t* rgb);
// Removes the kitty picture, as the alternate screen is left.
inline constexpr char kKittyDelete[] = "\x1b_Ga=d,q=2\x1b\\";

// The first and last row (0-based) in which two pictures of `width` x
// `height` pixels differ; false when they are the same.
bool ChangedRows(const uint8_t* now, const uint8_t* before, int width, int height, int* first, int* last);

}  // namespace zor::host
