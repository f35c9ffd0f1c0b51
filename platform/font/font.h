// The PC's screen fonts and its character set, code page 437. The glyphs are
// built from Debian's console fonts when zor is built.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zor::platform {

// The VGA's 8x16 text-mode font in code page 437 order: 16 rows top to
// bottom, bit 7 the leftmost pixel. Byte 0x00 is blank.
const std::array<std::array<uint8_t, 16>, 256>& Font8x16();

// The BIOS 8x8 font (the teletype's glyphs in mode 13h, and 43/50-row text)
// in code page 437 order, laid out as Font8x16. Byte 0x00 is blank.
const std::array<std::array<uint8_t, 8>, 256>& Font8x8();

// The character a code page 437 byte shows on screen. 0x01-0x1F and 0x7F are
// the symbols the display draws for them (U+263A ... U+25BC, U+2302), not
// control codes; 0x00, a blank cell, is U+0000.
char32_t Cp437ToUnicode(uint8_t byte);

// The code page 437 byte that shows `cp`, or -1 when there is none. Inverts
// Cp437ToUnicode and also takes a few code points drawn with the same glyph
// (U+03B2 beta for 0xE1 sharp s, U+03BC mu for 0xE6 micro sign, ...).
int UnicodeToCp437(char32_t cp);
// The character a text or glyph cell shows, for its text outside the
// screen: the cell's low byte in code page 437, with 0 (a cell never
// written) a space.
char32_t CellCharacter(uint16_t cell);
// Appends the UTF-8 form of `cp` (for showing screen text on a terminal).
void AppendUtf8(char32_t cp, std::string& out);

}  // namespace zor::platform
