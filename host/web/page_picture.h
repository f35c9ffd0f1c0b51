// The picture on the page's canvas: the emulated screen as RGBA bytes at its
// own size (mode 13h's 320x200; a text mode's cells of 8x16, or 8x8 for 43
// and 50 rows), for the browser to scale. Each update converts only the rows
// that changed since the last one, into memory held from the start.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/frame/frame.h"
#include "platform/vga.h"

namespace zor::host {

class PagePicture {
 public:
  // The largest picture: 80 columns of 8 pixels, 50 rows of 8 or 25 of 16.
  static constexpr int kMaxWidth = 640, kMaxHeight = 400;

  // What an update changed: the picture's size, and the rows from
  // `first_row` up to (not including) `end_row` that differ from the last
  // picture (none when the two are equal). A new size changes every row.
  struct Change {
    int width = 0, height = 0;
    int first_row = 0, end_row = 0;
    bool operator==(const Change&) const = default;
  };

  PagePicture();

  // Brings the picture up to `screen`: the colours of mode 13h's pixels, or
  // each text cell's glyph in its foreground and background colours (no
  // cursor, no blink), as Frame::Rendered draws them.
  Change Update(const Frame& screen);

  // Width x height pixels of 4 bytes (red, green, blue, 255), row by row.
  const uint8_t* Rgba() const { return reinterpret_cast<const uint8_t*>(rgba_.data()); }

 private:
  Change UpdateGraphics(const Frame& screen, bool all);
  Change UpdateText(const Frame& screen, bool all);

  std::vector<uint32_t> rgba_;
  // What the picture shows now.
  bool shown_any_ = false;
  bool graphics_ = false;
  int columns_ = 0, rows_ = 0;
  platform::ColourTable colours_{};
  std::array<uint8_t, 16> attribute_colours_{};
  std::array<uint8_t, platform::kGraphicsBytes> pixels_{};
  std::array<uint16_t, platform::kMaxTextColumns * platform::kMaxTextRows> cells_{};
  std::array<uint32_t, 256> rgba_colours_{};  // colours_ as RGBA pixels
};

}  // namespace zor::host
