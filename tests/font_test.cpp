#include "platform/font/font.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>

namespace zor::platform {
namespace {

template <std::size_t kRows>
struct GlyphCase {
  uint8_t byte;
  std::array<uint8_t, kRows> rows;
};

template <std::size_t kRows>
void ExpectGlyphs(const std::array<std::array<uint8_t, kRows>, 256>& font,
                  std::initializer_list<GlyphCase<kRows>> cases) {
  for (const GlyphCase<kRows>& c : cases) {
    EXPECT_EQ(font[c.byte], c.rows) << kRows << " rows, byte " << int(c.byte);
  }
}

TEST(Fonts, KnownGlyphsAreAtTheirBytes) {
  ExpectGlyphs<16>(
      Font8x16(),
      {
          {0x41,
           {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00}},
          {0xC9,
           {0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x30, 0x37, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36}},
          {0xB3,
           {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},
          {0xDB,
           {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
          {0xDC,
           {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
          {0x01,
           {0x00, 0x00, 0x7E, 0x81, 0xA5, 0x81, 0x81, 0xBD, 0x99, 0x81, 0x81, 0x7E, 0x00, 0x00, 0x00, 0x00}},
          {0x00, {}},
          {0x20, {}},
      });
  ExpectGlyphs<8>(Font8x8(), {
                                 {0x41, {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}},
                                 {0x61, {0x00, 0x00, 0x78, 0x0C, 0x7C, 0xCC, 0x76, 0x00}},
                                 // from the font with the PC's symbols
                                 {0x01, {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}},
                                 {0xB3, {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},
                                 {0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                                 {0x00, {}},
                                 {0x20, {}},
                             });
}

// A byte whose character was not found would come out blank, and two bytes
// mapped to one glyph would look alike: every byte that shows something has
// ink, and the printable ASCII glyphs all differ.
template <typename Font>
void ExpectEveryGlyphDrawn(const Font& font) {
  for (int byte = 0; byte < 256; ++byte) {
    bool blank = true;
    for (uint8_t row : font[byte]) blank = blank && row == 0;
    const bool should_be_blank = byte == 0x00 || byte == 0x20 || byte == 0xFF;
    EXPECT_EQ(blank, should_be_blank) << "byte " << byte;
  }
  std::set<typename Font::value_type> ascii;
  for (int byte = 0x21; byte < 0x7F; ++byte) ascii.insert(font[byte]);
  EXPECT_EQ(ascii.size(), 0x7Fu - 0x21u);
}

TEST(Fonts, EveryByteHasItsOwnGlyph) {
  ExpectEveryGlyphDrawn(Font8x16());
  ExpectEveryGlyphDrawn(Font8x8());
}

TEST(Cp437, KnownCharacters) {
  struct Case {
    uint8_t byte;
    char32_t cp;
  };
  const Case cases[] = {
      {0x00, 0x0000}, {0x01, 0x263A}, {0x0F, 0x263C}, {0x1F, 0x25BC}, {0x20, 0x0020}, {0x41, 0x0041},
      {0x7E, 0x007E}, {0x7F, 0x2302}, {0x80, 0x00C7}, {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xC9, 0x2554},
      {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xE6, 0x00B5}, {0xF9, 0x2219}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.cp) << "byte " << int(c.byte);
    EXPECT_EQ(UnicodeToCp437(c.cp), c.byte) << "U+" << std::hex << uint32_t(c.cp);
  }
}

// Outside the screen a cell's text is its low byte's character, a cell
// never written (0) a space; the attribute is no part of it.
TEST(Cp437, CellCharacterIsTheLowByteWithBlankCellsAsSpaces) {
  const struct {
    uint16_t cell;
    char32_t cp;
  } cases[] = {{0x0000, U' '},   {0x0700, U' '},   {0x0741, U'A'},
               {0x1F01, 0x263A}, {0x4FDB, 0x2588}, {0x00FF, 0x00A0}};
  for (const auto& c : cases) EXPECT_EQ(CellCharacter(c.cell), c.cp) << std::hex << c.cell;
}

TEST(Cp437, RoundTripsAllBytes) {
  std::set<char32_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(byte));
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << byte << " repeats U+" << std::hex << uint32_t(cp);
    EXPECT_EQ(UnicodeToCp437(cp), byte);
  }
}

TEST(Cp437, SharedGlyphsAndMissingCharacters) {
  struct Case {
    char32_t cp;
    int byte;
  };
  const Case cases[] = {
      {0x03B2, 0xE1},  // beta, drawn as sharp s
      {0x03BC, 0xE6},  // mu, drawn as the micro sign
      {0x2126, 0xEA},  // ohm sign, drawn as omega
      {0x0080, -1},    // a C1 control
      {0x007F, -1},    // DEL: 0x7F shows the house
      {0x20AC, -1},    // euro sign
      {0x1F525, -1},   // beyond the BMP
  };
  for (const Case& c : cases) EXPECT_EQ(UnicodeToCp437(c.cp), c.byte) << "U+" << std::hex << uint32_t(c.cp);
}

}  // namespace
}  // namespace zor::platform
