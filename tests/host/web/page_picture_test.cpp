// The page's picture: each mode at its own size, pixel for pixel what the
// 640x400 frame shows, and each update converting just the rows that changed.
#include "host/web/page_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "host/frame/frame.h"
#include "platform/vga.h"

namespace zor::host {
namespace {

using platform::Vga;

// A screen with something in every row: graphics pixels in a pattern and a
// colour of their own, or text cells of every character and attribute.
void Fill(Vga& vga) {
  if (vga.IsGraphics()) {
    for (int i = 0; i < platform::kGraphicsBytes; ++i)
      vga.Pixels()[i] = static_cast<uint8_t>(i * 7 + i / 320);
    vga.OutPort(platform::kDacWriteIndexPort, 200);
    for (uint8_t v : {63, 1, 32}) vga.OutPort(platform::kDacDataPort, v);
  } else {
    for (int row = 0; row < vga.Rows(); ++row) {
      for (int column = 0; column < vga.Columns(); ++column) {
        const int n = row * vga.Columns() + column;
        vga.WriteCell(row, column, static_cast<uint8_t>(n), static_cast<uint8_t>(n * 13));
      }
    }
  }
}

std::string Rgba(const Image& frame, int index) {
  const Rgb8& c = frame.palette[frame.pixels[index]];
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ",255";
}

std::string Rgba(const uint8_t* pixel) {
  return std::to_string(pixel[0]) + "," + std::to_string(pixel[1]) + "," + std::to_string(pixel[2]) + "," +
         std::to_string(pixel[3]);
}

struct ModeCase {
  const char* name;
  uint8_t mode;
  int rows;
  int width, height;
};

const ModeCase kModes[] = {
    {"mode 13h", platform::kModeGraphics, 25, 320, 200},
    {"80x25 text", platform::kModeText80, 25, 640, 400},
    {"80x50 text", platform::kModeText80, 50, 640, 400},
    {"40x25 text", platform::kModeText40, 25, 320, 400},
};

// Each picture pixel is the frame's pixel at the same place, the frame being
// the picture stretched to 640x400 by whole pixels.
TEST(PagePicture, ShowsEachModeAtItsOwnSizeAsTheFrameDoes) {
  for (const ModeCase& m : kModes) {
    auto vga = std::make_unique<Vga>();
    vga->SetMode(m.mode);
    if (m.rows != 25) vga->SetTextRows(m.rows);
    Fill(*vga);
    const std::unique_ptr<Frame> screen = TakeFrame(*vga);
    const Image* frame = &screen->Rendered();
    auto picture = std::make_unique<PagePicture>();
    const PagePicture::Change change = picture->Update(*screen);
    ASSERT_EQ(change, (PagePicture::Change{m.width, m.height, 0, m.height})) << m.name;
    const int sx = Frame::kWidth / m.width, sy = Frame::kHeight / m.height;
    int wrong = 0;
    for (int y = 0; y < m.height && wrong < 5; ++y) {
      for (int x = 0; x < m.width && wrong < 5; ++x) {
        const std::string want = Rgba(*frame, y * sy * Frame::kWidth + x * sx);
        const std::string got = Rgba(picture->Rgba() + (y * m.width + x) * 4);
        if (got != want) {
          ++wrong;
          ADD_FAILURE() << m.name << ": (" << x << ", " << y << ") is " << got << ", the frame has " << want;
        }
      }
    }
  }
}

struct EditCase {
  const char* name;
  std::function<void(Vga&)> edit;
  PagePicture::Change change;
};

const EditCase kEdits[] = {
    {"nothing", [](Vga&) {}, {320, 200, 0, 0}},
    {"one pixel", [](Vga& vga) { vga.Pixels()[170 * 320 + 5] ^= 1; }, {320, 200, 170, 171}},
    {"the band's top and bottom rows",
     [](Vga& vga) {
       vga.Pixels()[150 * 320] ^= 1;
       vga.Pixels()[198 * 320 + 319] ^= 1;
     },
     {320, 200, 150, 199}},
    {"a pixel set to the colour it has",
     [](Vga& vga) { vga.Pixels()[10] = vga.Pixels()[10]; },
     {320, 200, 0, 0}},
    {"one colour of the table",
     [](Vga& vga) {
       vga.OutPort(platform::kDacWriteIndexPort, 3);
       for (uint8_t v : {1, 2, 3}) vga.OutPort(platform::kDacDataPort, v);
     },
     {320, 200, 0, 200}},
    {"text mode", [](Vga& vga) { vga.SetMode(platform::kModeText80); }, {640, 400, 0, 400}},
    {"a cell of the fourth text row", [](Vga& vga) { vga.WriteCell(3, 79, 'A', 0x1F); }, {640, 400, 48, 64}},
    {"50 rows", [](Vga& vga) { vga.SetTextRows(50); }, {640, 400, 0, 400}},
    {"a cell of the last of 50 rows",
     [](Vga& vga) { vga.WriteCell(49, 0, 'B', 0x07); },
     {640, 400, 392, 400}},
    {"mode 13h again", [](Vga& vga) { vga.SetMode(platform::kModeGraphics); }, {320, 200, 0, 200}},
};

// Edits applied one after the other: each update names the rows the edit
// changed, and leaves the picture a fresh conversion of the screen makes.
TEST(PagePicture, ConvertsTheRowsThatChanged) {
  auto vga = std::make_unique<Vga>();
  vga->SetMode(platform::kModeGraphics);
  Fill(*vga);
  auto picture = std::make_unique<PagePicture>();
  picture->Update(*TakeFrame(*vga));
  for (const EditCase& e : kEdits) {
    e.edit(*vga);
    const std::unique_ptr<Frame> screen = TakeFrame(*vga);
    const PagePicture::Change change = picture->Update(*screen);
    EXPECT_EQ(change.width, e.change.width) << e.name;
    EXPECT_EQ(change.height, e.change.height) << e.name;
    EXPECT_EQ(change.first_row, e.change.first_row) << e.name;
    EXPECT_EQ(change.end_row, e.change.end_row) << e.name;
    auto fresh = std::make_unique<PagePicture>();
    fresh->Update(*screen);
    EXPECT_EQ(std::memcmp(picture->Rgba(), fresh->Rgba(),
                          static_cast<std::size_t>(change.width) * change.height * 4),
              0)
        << e.name << ": the picture is not what the screen shows";
  }
}

}  // namespace
}  // namespace zor::host
