// The window host: where the picture goes, the keys it makes, its
// screenshots. (Whole runs in a window are in tests/e2e/window_e2e_test.cpp.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/demo.h"
#include "host/capture/screenshot.h"
#include "host/frame/frame.h"
#include "host/window/keys.h"
#include "host/window_common/picture.h"
#include "platform/font/font.h"
#include "platform/vga.h"
#include "tests/e2e/apng_frames.h"
#include "tests/e2e/gif_frames.h"
#include "tests/e2e/png_file.h"
#include "tests/e2e/process.h"
#include "tests/support/fire_reference.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using host::Frame;
using host::Image;
using host::KeyAction;
using host::PictureRect;
using host::Rgb8;
using platform::KeyPress;
using Kind = KeyAction::Kind;
using namespace std::chrono_literals;
using testing::Png;
using testing::ReadPng;

// ---------------------------------------------------------------------------
// Where the picture goes.

TEST(PlacePicture, SharpFillsAtFourToThreeIntegerTakesWholeSteps) {
  using host::Scaling;
  struct Case {
    int width, height;
    Scaling scaling;
    PictureRect want;
  };
  // Margins are half the space left over, rounded down: a 500x700 window takes a picture 500 * 3 /
  // 4 = 375 tall, and (700 - 375) / 2 gives 162. Integer steps are 320x240, so 1000x600 holds two
  // of them, 640x480, with margins of 180 and 60. Below one step the integer setting fills the
  // window as the sharp one does.
  const Case cases[] = {
      {1280, 960, Scaling::kSharp, {0, 0, 1280, 960}},      // exactly 4:3
      {1920, 1080, Scaling::kSharp, {240, 0, 1440, 1080}},  // full HD: as tall as the screen
      {500, 700, Scaling::kSharp, {0, 162, 500, 375}},      // a tall window: as wide as it is
      {1200, 300, Scaling::kSharp, {400, 0, 400, 300}},     // a wide window: as tall as it is
      {1000, 600, Scaling::kSharp, {100, 0, 800, 600}},
      {1280, 960, Scaling::kInteger, {0, 0, 1280, 960}},      // exactly four steps
      {1000, 600, Scaling::kInteger, {180, 60, 640, 480}},    // two steps fit, centred on black
      {500, 700, Scaling::kInteger, {90, 230, 320, 240}},     // one step in a tall window
      {1920, 1080, Scaling::kInteger, {320, 60, 1280, 960}},  // four whole steps
      {200, 300, Scaling::kInteger, {0, 75, 200, 150}},       // below one step: as wide as it goes
      {300, 100, Scaling::kInteger, {83, 0, 133, 100}},       // below one step: as tall as it goes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::PlacePicture(c.width, c.height, c.scaling), c.want)
        << c.width << "x" << c.height << (c.scaling == Scaling::kSharp ? " sharp" : " integer");
  }
  // The whole-number enlargement before the filter: the most that fits in
  // the picture each way, never less than the frame itself.
  struct Prescale {
    int width, height, across, down;
  };
  // The frame is 640x400 and the two directions are counted apart: 2880 / 640 gives 4 while 2160 /
  // 400 gives 5. A picture smaller than the frame, 500x375, still gets 1 each way, not 0.
  for (const Prescale& p : {Prescale{1440, 1080, 2, 2}, Prescale{500, 375, 1, 1}, Prescale{1280, 960, 2, 2},
                            Prescale{2880, 2160, 4, 5}, Prescale{640, 400, 1, 1}}) {
    int across = 0, down = 0;
    host::SharpPrescale(p.width, p.height, &across, &down);
    EXPECT_EQ(across, p.across) << p.width << "x" << p.height;
    EXPECT_EQ(down, p.down) << p.width << "x" << p.height;
  }
  // A window opens at whole steps with room for its frame, 960x720 and up where that fits.
  EXPECT_EQ(host::OpeningSteps(1280, 1024), 3);  // four steps would leave no room for borders
  // Three steps, 960x720, would leave only 48 rows of the screen free, and that is not enough.
  EXPECT_EQ(host::OpeningSteps(1024, 768), 2);
  // Four steps are 1280x960, which leaves 90 rows free; five would need 1200.
  EXPECT_EQ(host::OpeningSteps(1920, 1050), 4);
  EXPECT_EQ(host::OpeningSteps(2560, 1400), 5);
  // A screen smaller than one step still gets one, so the window never opens with no size.
  EXPECT_EQ(host::OpeningSteps(300, 200), 1);
}

// The sharp picture made here: each screen pixel's middle keeps its colour,
// the edges between blend, and a picture made again after a change equals
// one made from nothing, with only the rows that changed given as new.
TEST(SharpScaler, MiddlesKeepTheirColourAndOnlyChangedRowsAreMadeAgain) {
  // Each mode 13h pixel (2x2 frame pixels) a colour of its own.
  auto colour_of = [](int x, int y, uint32_t salt) {
    // The unsigned factors make the whole sum unsigned, so it wraps around without undefined
    // behaviour. The top byte is set because the pixels compared are opaque.
    return 0xFF000000u | ((static_cast<uint32_t>(x * 2654435761u + y * 40503u + salt) >> 8) & 0xFFFFFFu);
  };
  // Halving x and y gives the four frame pixels of one screen pixel the same colour, as a mode 13h
  // frame has them.
  auto screen = [&](uint32_t salt) {
    std::vector<uint32_t> xrgb(Frame::kWidth * Frame::kHeight);
    for (int y = 0; y < Frame::kHeight; ++y)
      for (int x = 0; x < Frame::kWidth; ++x) xrgb[y * Frame::kWidth + x] = colour_of(x / 2, y / 2, salt);
    return xrgb;
  };
  struct Size {
    int width, height;
  };
  // All are 4:3. 1280x960 and 640x480 enlarge the frame by whole numbers across, while 960x720,
  // 1440x1080 and 1000x750 make edges fall inside a window pixel.
  for (const Size size :
       {Size{960, 720}, Size{640, 480}, Size{1440, 1080}, Size{1280, 960}, Size{1000, 750}}) {
    const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
    host::SharpScaler scaler;
    scaler.Resize(size.width, size.height);
    std::vector<uint32_t> xrgb = screen(0);
    int first = -1, last = -1;
    // The first call after Resize has no earlier frame to compare with, so the band covers the
    // whole picture. `last` is one past the final row.
    scaler.Scale(xrgb.data(), &first, &last);
    EXPECT_EQ(first, 0) << name;
    EXPECT_EQ(last, size.height) << name;
    int wrong = 0, blended = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        // The middle of screen pixel x lies at (x + 1/2) * width / 320, written here in whole
        // numbers. At 960 wide, pixel 1 covers columns 3..5 and the sum 3 * 960 / 640 gives 4.
        const int wx = (2 * x + 1) * size.width / 640, wy = (2 * y + 1) * size.height / 400;
        wrong += scaler.Pixels()[wy * size.width + wx] != colour_of(x, y, 0);
      }
    }
    // Goes down one column in the middle of the picture. A pixel equal to none of the 64000 screen
    // colours can only be a mixture, which shows that edges are filtered and not just copied.
    for (int y = 0; y < size.height; ++y) {
      const uint32_t p = scaler.Pixels()[y * size.width + size.width / 2];
      bool known = false;
      for (int sy = 0; sy < 200 && !known; ++sy)
        for (int sx = 0; sx < 320 && !known; ++sx) known = p == colour_of(sx, sy, 0);
      blended += !known;
    }
    EXPECT_EQ(wrong, 0) << name << ": screen pixels whose middle is not their colour";
    EXPECT_GT(blended, 0) << name << ": no edge blended";

    scaler.Scale(xrgb.data(), &first, &last);
    // An empty band is told by first == last, whatever the row number.
    EXPECT_EQ(first, last) << name << ": the same frame again has nothing new";

    // A band of screen rows 150..159 changes.
    const std::vector<uint32_t> other = screen(7);
    // Screen rows 150..159 are frame rows 300..319, as each is two frame rows tall; the end of the
    // copy is row 320.
    std::copy(other.begin() + 300 * Frame::kWidth, other.begin() + 320 * Frame::kWidth,
              xrgb.begin() + 300 * Frame::kWidth);
    scaler.Scale(xrgb.data(), &first, &last);
    // The limits allow one screen row more on either side, because a changed row also blends into
    // its neighbours' edges. At 720 tall the band itself is 540..576 and the limits are 536 and
    // 579.
    EXPECT_GE(first, 149 * size.height / 200) << name;
    EXPECT_LE(last, 161 * size.height / 200) << name;
    EXPECT_LT(first, last) << name;
    // A scaler with no history makes the reference picture, so stale rows left by the partial
    // update show up as a difference.
    host::SharpScaler fresh;
    fresh.Resize(size.width, size.height);
    int fresh_first = 0, fresh_last = 0;
    fresh.Scale(xrgb.data(), &fresh_first, &fresh_last);
    EXPECT_TRUE(std::equal(scaler.Pixels(), scaler.Pixels() + size.width * size.height, fresh.Pixels()))
        << name << ": the picture made again differs from one made from nothing";
  }
}

// The picture drawn straight into the window's pixels (rows `stride` apart)
// frame after frame, given only the frame rows that changed, equals the
// picture made from nothing each time; rows the change cannot reach are
// not written, nor anything right of the picture, and after Forget every
// row is drawn again.
TEST(SharpScaler, DrawnIntoTheWindowOnlyWhereFrameRowsChanged) {
  // The fixed seed gives the same frames on each run, so a failure can be repeated.
  std::mt19937 random(24);
  // A frame of mode 13h pixels (2x2 frame pixels each) or of single frame
  // pixels; rows [top, bottom) anew, the rest as in `frame`.
  const auto repaint = [&](std::vector<uint32_t>& frame, int top, int bottom, bool doubled) {
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < Frame::kWidth; ++x) {
        uint32_t& p = frame[static_cast<std::size_t>(y) * Frame::kWidth + x];
        // An odd row copies the one above it, but not at `top`: the row above that belongs to the
        // part being kept.
        if (doubled && y % 2 == 1 && y > top) {
          p = frame[static_cast<std::size_t>(y - 1) * Frame::kWidth + x];
        } else if (doubled && x % 2 == 1) {
          p = frame[static_cast<std::size_t>(y) * Frame::kWidth + x - 1];
        } else {
          p = 0xFF000000u | (random() & 0xFFFFFFu);
        }
      }
    }
  };
  struct Step {
    int top, bottom;  // frame rows painted anew
    bool doubled, forget;
  };
  // The steps build on one another, with one scaler and one frame throughout: the whole frame, a
  // large doubled band, a band of single pixels with an odd top, a single row, no change, no
  // change after Forget, and the last two rows.
  const Step steps[] = {{0, 400, true, false},    {300, 398, true, false}, {301, 352, false, false},
                        {150, 151, false, false}, {0, 0, false, false},    {0, 0, false, true},
                        {398, 400, true, false}};
  struct Size {
    int width, height;
  };
  constexpr uint32_t kUntouched = 0x00ABCDEFu;  // not a colour the scaler makes: they are opaque
  // 500x375 is smaller than the frame both ways, so there several frame rows can meet in one
  // picture row; the others enlarge it.
  for (const Size size :
       {Size{960, 720}, Size{2880, 2160}, Size{1000, 750}, Size{500, 375}, Size{1440, 1080}}) {
    const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
    // The 13 spare pixels at the end of each row catch writes past the picture's right edge, which
    // would otherwise land unseen in the next row.
    const std::size_t stride = static_cast<std::size_t>(size.width) + 13;
    std::vector<uint32_t> window(stride * static_cast<std::size_t>(size.height), kUntouched);
    std::vector<uint32_t> frame(static_cast<std::size_t>(Frame::kWidth) * Frame::kHeight, 0xFF000000u);
    std::vector<uint32_t> last_picture;
    host::SharpScaler scaler;
    scaler.Resize(size.width, size.height);
    for (const Step& step : steps) {
      const std::string at = name + ", rows " + std::to_string(step.top) + ".." + std::to_string(step.bottom);
      repaint(frame, step.top, step.bottom, step.doubled);
      std::vector<uint8_t> changed(Frame::kHeight, 0);
      for (int y = step.top; y < step.bottom; ++y) changed[static_cast<std::size_t>(y)] = 1;
      if (step.forget) scaler.Forget();
      // The window holds the last picture, except that rows out of the
      // change's reach (a row of slack each way) are marked and must stay so.
      const bool whole = step.forget || &step == &steps[0];
      for (int y = 0; y < size.height && !whole; ++y) {
        uint32_t* row = window.data() + static_cast<std::size_t>(y) * stride;
        // Rows within reach must hold the last picture, since the scaler may rightly leave some of
        // them alone. The marking below then overwrites the rows out of reach.
        std::copy_n(last_picture.begin() + static_cast<std::ptrdiff_t>(y) * size.width, size.width, row);
        // Frame rows are turned into picture rows, with one frame row and one picture row of
        // slack. For rows 150..151 at 720 tall this is 149 * 720 / 400 - 1 = 267 up to, but not
        // including, 152 * 720 / 400 + 1 = 274.
        const int reach_top = (step.top - 1) * size.height / Frame::kHeight - 1;
        const int reach_bottom = (step.bottom + 1) * size.height / Frame::kHeight + 1;
        // With an empty change nothing is in reach, so all rows get marked and any write at all is
        // caught.
        if (step.top < step.bottom && y >= reach_top && y < reach_bottom) continue;
        std::fill_n(row, size.width, kUntouched);
      }
      const std::vector<uint32_t> window_before = window;
      int first = -1, last = -1;
      // Unlike Scale, this is told which frame rows changed and relies on the window still holding
      // what it drew before; the marks in `changed` must therefore cover every row repainted since
      // the last call.
      scaler.DrawInto(frame.data(), changed.data(), window.data(), stride, &first, &last);
      host::SharpScaler fresh;
      fresh.Resize(size.width, size.height);
      int fresh_first = 0, fresh_last = 0;
      fresh.Scale(frame.data(), &fresh_first, &fresh_last);
      if (whole) {
        EXPECT_EQ(first, 0) << at;
        EXPECT_EQ(last, size.height) << at;
      } else if (step.top == step.bottom) {
        EXPECT_EQ(first, last) << at << ": nothing changed, nothing drawn";
      }
      int wrong = 0, written_outside = 0, right_of_picture = 0;
      for (int y = 0; y < size.height; ++y) {
        const uint32_t* row = window.data() + static_cast<std::size_t>(y) * stride;
        const uint32_t* row_before = window_before.data() + static_cast<std::size_t>(y) * stride;
        const bool drawn = y >= first && y < last;
        for (int x = 0; x < size.width; ++x) {
          // A marked pixel must stay marked. Any other must match the reference whether it was
          // drawn now or kept, so a row in reach that the scaler skipped passes only if the old
          // pixels were still right.
          if (!whole && row_before[x] == kUntouched) {
            written_outside += row[x] != kUntouched;
          } else {
            wrong += row[x] != fresh.Pixels()[static_cast<std::size_t>(y) * size.width + x];
          }
          // The reported band has to be honest as well: outside [first, last) nothing may have
          // changed. One pixel can be counted twice, which does no harm since only zero passes.
          if (!drawn) written_outside += row[x] != row_before[x];
        }
        for (std::size_t x = size.width; x < stride; ++x) right_of_picture += row[x] != kUntouched;
      }
      EXPECT_EQ(wrong, 0) << at << ": pixels unlike the picture made from nothing";
      EXPECT_EQ(written_outside, 0) << at << ": pixels written beyond the change's reach";
      EXPECT_EQ(right_of_picture, 0) << at << ": pixels written right of the picture";
      // Taken from the reference and not from the window, whose rows out of reach now hold the
      // marker.
      last_picture.assign(fresh.Pixels(),
                          fresh.Pixels() + static_cast<std::size_t>(size.width) * size.height);
    }
  }
}

// ---------------------------------------------------------------------------
// Key presses and text into BIOS keys.

SDL_Keysym Sym(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  // The braces zero the fields not set below.
  SDL_Keysym k{};
  k.scancode = scancode;
  k.sym = sym;
  k.mod = mod;
  return k;
}

KeyAction Key(uint8_t character, uint8_t scan) { return {Kind::kKey, {character, scan}}; }
const KeyAction kNothing{};

TEST(KeyTranslator, KeyPressesGiveTheirBiosKeys) {
  struct Case {
    const char* name;
    SDL_Keysym keysym;
    KeyAction want;
  };
  // For Ctrl with a letter the character comes from the layout's letter (C is 3, Z is 26) and the
  // scan code from the key's place, so A on the Q key gives 1 with 0x10. Keys without a character
  // give 0 and their scan code. Keys that type text give nothing here, because their character
  // arrives through Text; giving both would enter it twice.
  const Case cases[] = {
      {"Esc", Sym(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), Key(27, 0x01)},
      {"Enter", Sym(SDL_SCANCODE_RETURN, SDLK_RETURN), Key(13, 0x1C)},
      {"keypad Enter", Sym(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM), Key(13, 0x1C)},
      {"Backspace", Sym(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), Key(8, 0x0E)},
      {"Tab", Sym(SDL_SCANCODE_TAB, SDLK_TAB), Key(9, 0x0F)},
      {"Shift+Tab", Sym(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT), Key(0, 0x0F)},
      {"Ctrl+C", Sym(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL), Key(3, 0x2E)},
      {"Ctrl+Shift+A", Sym(SDL_SCANCODE_A, SDLK_a, KMOD_RCTRL | KMOD_LSHIFT), Key(1, 0x1E)},
      {"Ctrl+Z", Sym(SDL_SCANCODE_Z, SDLK_z, KMOD_LCTRL), Key(26, 0x2C)},
      {"Ctrl+A on a layout with A where Q is", Sym(SDL_SCANCODE_Q, SDLK_a, KMOD_LCTRL), Key(1, 0x10)},
      {"Alt+X", Sym(SDL_SCANCODE_X, SDLK_x, KMOD_LALT), Key(0, 0x2D)},
      {"F1", Sym(SDL_SCANCODE_F1, SDLK_F1), Key(0, 0x3B)},
      {"F5", Sym(SDL_SCANCODE_F5, SDLK_F5), Key(0, 0x3F)},
      {"F10", Sym(SDL_SCANCODE_F10, SDLK_F10), Key(0, 0x44)},
      {"F11", Sym(SDL_SCANCODE_F11, SDLK_F11), Key(0, 0x85)},
      {"F12", Sym(SDL_SCANCODE_F12, SDLK_F12), Key(0, 0x86)},
      {"Up", Sym(SDL_SCANCODE_UP, SDLK_UP), Key(0, 0x48)},
      {"Down", Sym(SDL_SCANCODE_DOWN, SDLK_DOWN), Key(0, 0x50)},
      {"Left", Sym(SDL_SCANCODE_LEFT, SDLK_LEFT), Key(0, 0x4B)},
      {"Right", Sym(SDL_SCANCODE_RIGHT, SDLK_RIGHT), Key(0, 0x4D)},
      {"Home", Sym(SDL_SCANCODE_HOME, SDLK_HOME), Key(0, 0x47)},
      {"End", Sym(SDL_SCANCODE_END, SDLK_END), Key(0, 0x4F)},
      {"Page Up", Sym(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP), Key(0, 0x49)},
      {"Page Down", Sym(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN), Key(0, 0x51)},
      {"Insert", Sym(SDL_SCANCODE_INSERT, SDLK_INSERT), Key(0, 0x52)},
      {"Delete", Sym(SDL_SCANCODE_DELETE, SDLK_DELETE), Key(0, 0x53)},
      {"keypad 8 without Num Lock", Sym(SDL_SCANCODE_KP_8, SDLK_KP_8), Key(0, 0x48)},
      {"keypad 8 with Num Lock: text", Sym(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM), kNothing},
      {"a letter: text", Sym(SDL_SCANCODE_A, SDLK_a), kNothing},
      {"Ctrl+Break", Sym(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL), kNothing},
      {"Pause", Sym(SDL_SCANCODE_PAUSE, SDLK_PAUSE), {Kind::kPause, {}}},
      {"Ctrl+1", Sym(SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL), kNothing},
      {"Alt+Enter", Sym(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), {Kind::kToggleFullscreen, {}}},
      {"Ctrl+F5", Sym(SDL_SCANCODE_F5, SDLK_F5, KMOD_RCTRL), {Kind::kScreenshot, {}}},
      {"Ctrl+Alt+F5", Sym(SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL | KMOD_LALT), {Kind::kRecord, {}}},
      {"Ctrl+Shift+F5", Sym(SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL | KMOD_LSHIFT), {Kind::kRecord, {}}},
      {"Ctrl+F11", Sym(SDL_SCANCODE_F11, SDLK_F11, KMOD_LCTRL), {Kind::kSlower, {}}},
      {"Ctrl+F12", Sym(SDL_SCANCODE_F12, SDLK_F12, KMOD_RCTRL), {Kind::kFaster, {}}},
      {"Ctrl+Alt+F12", Sym(SDL_SCANCODE_F12, SDLK_F12, KMOD_LCTRL | KMOD_LALT), Key(0, 0x86)},
  };
  for (const Case& c : cases) {
    // A new translator for each case, so that no earlier press can affect the result.
    host::KeyTranslator keys;
    EXPECT_EQ(keys.KeyDown(c.keysym), c.want) << c.name;
  }
}

TEST(KeyTranslator, TextGivesCodePage437WithTheScanCodeOfItsKey) {
  struct Case {
    const char* name;
    SDL_Keysym keysym;  // the press that typed the text
    const char* text;
    std::vector<KeyPress> want;
  };
  // The text is UTF-8 and may hold several characters: "\xC3\xA9" is one, 0x82 in code page 437,
  // and takes scan code 0x03 from the 2 key that was pressed. Only the first character has a key
  // of its own; a second one gets scan code 0. Characters outside the code page give no key at
  // all.
  const Case cases[] = {
      {"a", Sym(SDL_SCANCODE_A, SDLK_a), "a", {{'a', 0x1E}}},
      {"shifted A", Sym(SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT), "A", {{'A', 0x1E}}},
      {"space", Sym(SDL_SCANCODE_SPACE, SDLK_SPACE), " ", {{' ', 0x39}}},
      {"keypad 7", Sym(SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM), "7", {{'7', 0x47}}},
      {"e acute", Sym(SDL_SCANCODE_2, SDLK_2), "\xC3\xA9", {{0x82, 0x03}}},
      {"sharp s", Sym(SDL_SCANCODE_MINUS, SDLK_MINUS), "\xC3\x9F", {{0xE1, 0x0C}}},
      {"AltGr+Q typing @", Sym(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT | KMOD_MODE), "@", {{'@', 0x10}}},
      {"euro sign: not in the code page", Sym(SDL_SCANCODE_E, SDLK_e, KMOD_MODE), "\xE2\x82\xAC", {}},
      {"two characters: the key gave the first",
       Sym(SDL_SCANCODE_A, SDLK_a),
       "a\xC3\xB1",
       {{'a', 0x1E}, {0xA4, 0}}},
      {"after Alt+X, its text is dropped", Sym(SDL_SCANCODE_X, SDLK_x, KMOD_LALT), "x", {}},
      {"after Esc, its text is dropped", Sym(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), "\x1b", {}},
  };
  for (const Case& c : cases) {
    host::KeyTranslator keys;
    // The press has to come before its text, as SDL sends them: it supplies the scan code, and a
    // press that already gave a key, such as Alt+X or Esc, makes the text be dropped.
    keys.KeyDown(c.keysym);
    std::vector<KeyPress> got;
    keys.Text(c.text, got);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// Gives each test an empty folder of its own. The process id with the suite and test names keeps
// test programs running side by side out of each other's files.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("zor-window-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    // Clears what a crashed run with the same process id may have left; a folder that does not
    // exist is no error.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

std::unique_ptr<Image> PatternFrame() {
  auto frame = std::make_unique<Image>();
  for (int i = 0; i < Frame::kWidth * Frame::kHeight; ++i) {
    // The row number is added because 640 * 7 is 128 modulo 256: without it, rows two apart would
    // be identical.
    frame->pixels[i] = static_cast<uint8_t>((i * 7 + i / Frame::kWidth) & 0xFF);
  }
  for (int i = 0; i < 256; ++i) {
    frame->palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)};
  }
  return frame;
}

using Screenshot = TempDir;

// Each of the VGA's 320x200 pixels is a 5x6 block of its own colour index,
// so the picture shows at 4:3 in a viewer with square pixels; the colours
// are the frame's own, and no pixel-shape chunk is needed.
TEST_F(Screenshot, IsAnIndexedPngWithEachPixelAFiveBySixBlock) {
  auto frame = std::make_unique<Image>();
  auto vga_pixel = [](int x, int y) { return static_cast<uint8_t>((x * 7 + y * 13 + x / 3) & 0xFF); };
  // Halving both coordinates makes the 2x2 blocks that a mode 13h frame consists of.
  for (int y = 0; y < Frame::kHeight; ++y)
    for (int x = 0; x < Frame::kWidth; ++x) frame->pixels[y * Frame::kWidth + x] = vga_pixel(x / 2, y / 2);
  for (int i = 0; i < 256; ++i)
    frame->palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)};
  // The number to try first; SaveScreenshot gets its address so that later calls can go on from
  // there.
  int next = 1;
  std::string error;
  std::string path = host::SaveScreenshot(*frame, dir_.string(), &next, &error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(path, (dir_ / "zor-0001.png").string());
  Png png = ReadPng(path);
  ASSERT_EQ(png.error, "");
  // The size must stop the test if wrong, since the loop below indexes the pixels by 1600 and
  // 1200.
  ASSERT_EQ(png.width, 1600);
  ASSERT_EQ(png.height, 1200);
  EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.palette, std::vector<Rgb8>(frame->palette.begin(), frame->palette.end()));
  EXPECT_FALSE(png.has_phys);
  // The blocks cover the screen exactly: the last picture pixel, 1599,1199, comes from screen
  // pixel 319,199.
  for (int y = 0; y < 1200; ++y)
    for (int x = 0; x < 1600; ++x)
      ASSERT_EQ(png.pixels[static_cast<std::size_t>(y * 1600 + x)], vga_pixel(x / 5, y / 6)) << x << "," << y;
}

// Where screenshots go: the setting, else the pictures folder that
// xdg-user-dirs names, else ~/Pictures, when it is a folder; else the home
// folder; else the current one.
TEST_F(Screenshot, GoWhereTheDesktopKeepsPictures) {
  const std::string home = (dir_ / "home").string();
  struct Case {
    const char* what;
    std::vector<std::string> folders;  // made under home first
    const char* user_dirs;             // ~/.config/user-dirs.dirs, or null
    host::ScreenshotPlaces places;
    std::string want;
  };
  // Where a case makes both Bilder and Pictures, the result tells which rule won. A folder named
  // in user-dirs.dirs but absent leads straight to home, even with a Pictures folder there.
  const Case cases[] = {
      {"ZOR_CAPTURE_DIR, even one not made yet",
       {"Pictures"},
       nullptr,
       {"/elsewhere", std::nullopt, home},
       "/elsewhere"},
      {"the folder xdg-user-dirs names",
       {"Bilder", "Pictures"},
       "# written by "
       "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       {std::nullopt, std::nullopt, home},
       home + "/Bilder"},
      {"a named folder that is not there: home",
       {"Pictures"},
       "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n",
       {std::nullopt, std::nullopt, home},
       home},
      {"~/Pictures without user-dirs.dirs",
       {"Pictures"},
       nullptr,
       {std::nullopt, std::nullopt, home},
       home + "/Pictures"},
      {"user-dirs.dirs in XDG_CONFIG_HOME",
       {"Bilder", "Pictures", "conf"},
       nullptr,
       {std::nullopt, home + "/conf", home},
       home + "/Bilder"},
      {"no pictures folder: home", {}, nullptr, {std::nullopt, std::nullopt, home}, home},
      {"no home: the current folder", {}, nullptr, {std::nullopt, std::nullopt, std::nullopt}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The home folder is made afresh, or folders and settings from one case would decide the next.
    fs::remove_all(home);
    // An ofstream does not make folders, so .config must be there before user-dirs.dirs is
    // written.
    fs::create_directories(home + "/.config");
    for (const std::string& folder : c.folders) fs::create_directories(home + "/" + folder);
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // ScreenshotFolder reads it.
    if (c.user_dirs != nullptr) std::ofstream(home + "/.config/user-dirs.dirs") << c.user_dirs;
    // This file names the folder by its full path, where the cases above use $HOME; both forms
    // have to be understood.
    if (c.places.config_home)
      std::ofstream(*c.places.config_home + "/user-dirs.dirs")
          << "XDG_PICTURES_DIR=\"" << home << "/Bilder\"\n";
    EXPECT_EQ(host::ScreenshotFolder(c.places), c.want);
  }
}

TEST_F(Screenshot, NeverReplacesAFile) {
  // With 1 and 3 taken, the first shot skips to 2 and the second, going on from there, skips 3 and
  // becomes 4.
  std::ofstream(dir_ / "zor-0001.png") << "keep";
  std::ofstream(dir_ / "zor-0003.png") << "keep too";
  std::unique_ptr<Image> frame = PatternFrame();
  int next = 1;
  std::string error;
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i)
    names.push_back(fs::path(host::SaveScreenshot(*frame, dir_, &next, &error)).filename());
  EXPECT_EQ(names, (std::vector<std::string>{"zor-0002.png", "zor-0004.png"})) << error;
  std::stringstream kept;
  kept << std::ifstream(dir_ / "zor-0001.png").rdbuf() << "|" << std::ifstream(dir_ / "zor-0003.png").rdbuf();
  EXPECT_EQ(kept.str(), "keep|keep too");

  // Failures give the reason and leave no file behind.
  next = 1;
  error.clear();
  // A missing folder is not made here: the path comes back empty and `error` holds the system's
  // own text.
  EXPECT_EQ(host::SaveScreenshot(*frame, (dir_ / "missing").string(), &next, &error), "");
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------
// What the window shows beyond the frame: the cursor, readable console text.

uint32_t Xrgb(Rgb8 c) { return 0xFF000000u | (c.r << 16) | (c.g << 8) | c.b; }

// The index goes out first, then red, green and blue in that order through the one data port; the
// DAC takes three writes as one colour. Parts are six bits, 0..63.
void SetColour(platform::Vga& vga, int index, platform::Rgb6 c) {
  vga.OutPort(platform::kDacWriteIndexPort, static_cast<uint8_t>(index));
  for (uint8_t v : {c.r, c.g, c.b}) vga.OutPort(platform::kDacDataPort, v);
}

TEST(PictureBuilder, ConsoleTextOverGraphicsIsReadable) {
  struct Case {
    const char* name;
    platform::Rgb6 background, text;
    std::optional<uint32_t> want_ink;  // empty: the text keeps its own colour
  };
  // The background is colour 0 and the text colour 15. Only the pairs too close to tell apart
  // expect a change of ink, to white over dark or black over light.
  const Case cases[] = {
      {"bright yellow on black: as it is", {0, 0, 0}, {63, 63, 0}, std::nullopt},
      {"dark red on black: white", {0, 0, 0}, {4, 0, 0}, 0xFFFFFFFFu},
      {"light grey on white: black", {63, 63, 63}, {56, 56, 56}, 0xFF000000u},
  };
  for (const Case& c : cases) {
    platform::Vga vga;
    vga.SetMode(platform::kModeGraphics);
    SetColour(vga, 0, c.background);
    SetColour(vga, 15, c.text);
    // Row 1, column 0: with 8x8 characters the text covers screen rows 8..15, which are frame rows
    // 16..31.
    vga.SetCursor(1, 0);
    for (char ch : std::string("Hit")) vga.WriteTeletype(static_cast<uint8_t>(ch), 15);
    // Colour 15 that is not a glyph of the teletype: fire, say.
    auto& pixels = vga.Pixels();
    // Pixels of colour 15 placed where no letter was written must keep their colour, even though
    // they share the text's index.
    for (int x = 80; x < 88; ++x) pixels[160 * 320 + x] = static_cast<uint8_t>(x & 1 ? 15 : 40);
    pixels[180 * 320 + 100] = 15;

    const std::unique_ptr<Frame> taken = host::TakeFrame(vga);
    const Image* frame = &taken->Rendered();
    std::vector<uint32_t> shown(Frame::kWidth * Frame::kHeight);
    host::PictureBuilder().Build(*taken, true, shown.data());
    int ink = 0;
    for (int y = 0; y < Frame::kHeight; ++y) {
      for (int x = 0; x < Frame::kWidth; ++x) {
        const uint8_t index = frame->pixels[y * Frame::kWidth + x];
        // A cell is 8 screen pixels, so 16 frame pixels, each way: y / 16 == 1 picks text row 1
        // and x / 16 < 3 the three letters.
        const bool text = index == 15 && y / 16 == 1 && x / 16 < 3;
        ink += text;
        const uint32_t want = text && c.want_ink ? *c.want_ink : Xrgb(frame->palette[index]);
        ASSERT_EQ(shown[y * Frame::kWidth + x], want) << c.name << " at " << x << "," << y;
      }
    }
    // Makes sure the letters were really drawn; with no ink the loop would pass without testing
    // any text. 96 frame pixels are 24 screen pixels, eight for each letter.
    EXPECT_GT(ink, 3 * 4 * 8) << c.name;
  }
}

TEST(PictureBuilder, TextCursorBlinksOnTheCursorCellsLowerLines) {
  struct Case {
    const char* name;
    uint16_t shape;
    bool on;
    int first_line, last_line;  // of the 16-line cell; first > last: no cursor
  };
  const Case cases[] = {
      {"underline, shown", 0x0607, true, 13, 14},
      {"underline, blinked off", 0x0607, false, 1, 0},
      {"block, shown", 0x000F, true, 0, 15},
      {"hidden by the BIOS bit", 0x2607, true, 1, 0},
  };
  for (const Case& c : cases) {
    platform::Vga vga;  // 80x25 text
    vga.SetCursor(3, 5);
    vga.WriteCell(3, 5, 'A', 0x1E);  // yellow on blue
    vga.SetCursorShape(c.shape);
    const std::unique_ptr<Frame> taken = host::TakeFrame(vga);
    const Image* frame = &taken->Rendered();
    std::vector<uint32_t> shown(Frame::kWidth * Frame::kHeight);
    host::PictureBuilder().Build(*taken, c.on, shown.data());
    // The cursor has the cell's text colour, the low half of attribute 0x1E. The attribute must be
    // turned into a palette index first, as the two numbers need not be equal.
    const uint32_t yellow = Xrgb(frame->palette[vga.AttributeColourIndex(0x0E)]);
    for (int y = 0; y < Frame::kHeight; ++y) {
      for (int x = 0; x < Frame::kWidth; ++x) {
        // Text row 3 starts at frame row 48, and column 5 covers frame columns 40..47. Rows above
        // the cell give a negative line, which no case's range includes.
        const int line = y - 3 * 16;
        const bool cursor = x / 8 == 5 && line >= c.first_line && line <= c.last_line;
        const uint32_t want = cursor ? yellow : Xrgb(frame->palette[frame->pixels[y * Frame::kWidth + x]]);
        ASSERT_EQ(shown[y * Frame::kWidth + x], want) << c.name << " at " << x << "," << y;
      }
    }
  }
}

// Screen after screen, the picture updated from the last one equals the
// picture built from nothing, and every row that changed is marked: fire
// rows, a colour, console text that needs drawing readable and then no
// longer stands, a text mode and its cursor blinking.
TEST(PictureBuilder, UpdatedPictureEqualsOneBuiltAnewWithItsChangedRowsMarked) {
  platform::Vga vga;
  vga.SetMode(platform::kModeGraphics);
  auto& pixels = vga.Pixels();
  struct Step {
    const char* name;
    std::function<void()> change;
    bool cursor_on = false;
  };
  // Each step changes the screen the one before left, so their order matters: the dark text has to
  // stand before a pixel in its first cell, at screen row 8, is drawn over, and text mode has to
  // be shown before the blink and the return to mode 13h.
  const Step steps[] = {
      {"the first fire", [&] { std::fill(pixels.begin() + 150 * 320, pixels.end(), uint8_t{40}); }},
      {"fire rows change",
       [&] {
         for (int x = 0; x < 320; ++x) pixels[170 * 320 + x] = static_cast<uint8_t>(x);
       }},
      {"nothing changes", [] {}},
      {"a colour changes",
       [&] {
         SetColour(vga, 40, {10, 20, 30});
       }},
      {"dark text over the screen",
       [&] {
         SetColour(vga, 15, {4, 0, 0});
         vga.SetCursor(1, 0);
         for (char ch : std::string("Hit")) vga.WriteTeletype(static_cast<uint8_t>(ch), 15);
       }},
      {"the text's cell drawn over: it stands no more", [&] { pixels[8 * 320 + 0] = 3; }},
      {"text mode, cursor shown",
       [&] {
         vga.SetMode(platform::kModeText80);
         vga.SetCursor(3, 5);
         vga.WriteCell(3, 5, 'A', 0x1E);
       },
       true},
      {"the cursor blinks off", [] {}, false},
      {"and on", [] {}, true},
      {"mode 13h again, its pixels kept", [&] { vga.SetMode(platform::kModeGraphics); }},
  };
  // `updated` is carried from step to step because Update may leave unchanged rows as they are;
  // `built` is made whole each time.
  std::vector<uint32_t> updated(Frame::kWidth * Frame::kHeight), built(updated.size());
  auto before = std::make_unique<Frame>(), frame = std::make_unique<Frame>();
  host::PictureBuilder builder;
  bool first = true;
  for (const Step& step : steps) {
    step.change();
    frame->Take(vga);
    const std::vector<uint32_t> last = updated;
    std::vector<uint8_t> changed(Frame::kHeight, 0);
    // A null previous frame means there is no picture to go by, so everything is drawn.
    builder.Update(*frame, first ? nullptr : before.get(), step.cursor_on, updated.data(), changed.data());
    host::PictureBuilder().Build(*frame, step.cursor_on, built.data());
    // Compared as a whole with EXPECT_TRUE, since EXPECT_EQ would print from vectors of 256000
    // pixels.
    EXPECT_TRUE(updated == built) << step.name << ": the updated picture differs from one built anew";
    int unmarked = 0;
    for (int y = 0; y < Frame::kHeight; ++y) {
      const auto row = static_cast<std::ptrdiff_t>(y) * Frame::kWidth;
      const bool differs =
          !std::equal(updated.begin() + row, updated.begin() + row + Frame::kWidth, last.begin() + row);
      // Counts only changes left unmarked. A row marked without a change costs work but leaves
      // nothing stale on screen, so it is allowed here.
      unmarked += differs && !changed[static_cast<std::size_t>(y)];
    }
    EXPECT_EQ(unmarked, 0) << step.name << ": rows changed but not marked";
    // The frame just shown becomes the previous one, and the older buffer is filled again by the
    // next Take.
    std::swap(before, frame);
    first = false;
  }
}

// Mode 13h's picture made from a frame shown before: only the picture rows
// of the screen rows that changed are made again; the rest of the picture
// is left as it was, and nothing else is marked.
TEST(PictureBuilder, OnlyTheRowsThatChangedAreMadeAgain) {
  platform::Vga vga;
  vga.SetMode(platform::kModeGraphics);
  // 320 is not a multiple of 251, so the pattern shifts from row to row and neighbouring rows
  // differ.
  for (int i = 0; i < platform::kGraphicsBytes; ++i) vga.Pixels()[i] = static_cast<uint8_t>(i % 251);
  const std::unique_ptr<Frame> before = host::TakeFrame(vga);
  for (int x = 0; x < 320; ++x) {
    // Flipping a bit changes every pixel for certain, whatever its value. Screen rows 150 and 198
    // are frame rows 300..301 and 396..397.
    vga.Pixels()[150 * 320 + x] ^= 1;
    vga.Pixels()[198 * 320 + x] ^= 2;
  }
  const std::unique_ptr<Frame> after = host::TakeFrame(vga);
  host::PictureBuilder builder;
  std::vector<uint32_t> xrgb(Frame::kWidth * Frame::kHeight);
  // The builder first makes the picture of `before`, so that what it keeps agrees with the
  // previous frame given to Update.
  builder.Build(*before, false, xrgb.data());
  constexpr uint32_t kUntouched = 0x12345678u;
  std::vector<uint32_t> want(xrgb.size());
  host::PictureBuilder().Build(*after, false, want.data());
  for (int y = 0; y < Frame::kHeight; ++y) {
    // Rows above and below the changes get the marker, so a needless redraw of them is seen even
    // if it would give the right colours.
    if (y < 300 || y >= 398) std::fill_n(xrgb.begin() + y * Frame::kWidth, Frame::kWidth, kUntouched);
  }
  host::ChangedRows changed;
  // Marks start clear, so those found set afterwards come from Update.
  changed.Clear();
  builder.Update(*after, before.get(), false, xrgb.data(), changed.Marks());
  for (int y = 0; y < Frame::kHeight; ++y) {
    const bool band = y == 300 || y == 301 || y == 396 || y == 397;
    EXPECT_EQ(changed.Marks()[y] != 0, band) << "row " << y;
    // Every 37th column is enough to catch a row made again and keeps the test quick.
    for (int x = 0; x < Frame::kWidth; x += 37) {
      const uint32_t got = xrgb[static_cast<std::size_t>(y) * Frame::kWidth + x];
      if (band) {
        ASSERT_EQ(got, want[static_cast<std::size_t>(y) * Frame::kWidth + x]) << x << "," << y;
      } else if (y < 300 || y >= 398) {
        ASSERT_EQ(got, kUntouched) << "made again: " << x << "," << y;
      }
    }
  }
  int first = 0, last = 0;
  // The band is one range around all marks: it runs from 300 to 398, one past the last, though the
  // rows between the two changes are unmarked.
  changed.Band(&first, &last);
  EXPECT_EQ(first, 300);
  EXPECT_EQ(last, 398);
}

// Two frames are the same picture only when nothing that shows differs.
TEST(SamePicture, OnlyWhenNothingThatShowsDiffers) {
  struct Case {
    const char* name;
    std::function<void(platform::Vga&)> change;
    bool same;
  };
  // The last of the 64000 pixels is the one changed, so a comparison that stops short fails. A
  // changed colour counts even though the test draws nothing with entry 200.
  const Case cases[] = {
      {"nothing", [](platform::Vga&) {}, true},
      {"a pixel", [](platform::Vga& vga) { vga.Pixels()[64000 - 1] ^= 1; }, false},
      {"a colour of the table",
       [](platform::Vga& vga) {
         SetColour(vga, 200, {1, 2, 3});
       },
       false},
      {"text mode", [](platform::Vga& vga) { vga.SetMode(platform::kModeText80); }, false},
  };
  for (const Case& c : cases) {
    platform::Vga vga;
    vga.SetMode(platform::kModeGraphics);
    vga.Pixels()[100] = 5;
    // Taken before the change, so it keeps the earlier screen for the comparison.
    const std::unique_ptr<Frame> before = host::TakeFrame(vga);
    c.change(vga);
    EXPECT_EQ(host::SamePicture(*before, *host::TakeFrame(vga)), c.same) << c.name;
  }
  // The screen starts as 80x25 text, where 24,79 is the last cell. The attribute case writes the
  // same letter again, so only its colours differ.
  const Case text_cases[] = {
      {"nothing", [](platform::Vga&) {}, true},
      {"a cell", [](platform::Vga& vga) { vga.WriteCell(24, 79, 'x', 0x07); }, false},
      {"an attribute", [](platform::Vga& vga) { vga.WriteCell(0, 0, 'A', 0x1F); }, false},
      {"50 rows", [](platform::Vga& vga) { vga.SetTextRows(50); }, false},
      {"40 columns", [](platform::Vga& vga) { vga.SetMode(platform::kModeText40); }, false},
  };
  for (const Case& c : text_cases) {
    platform::Vga vga;
    vga.WriteCell(0, 0, 'A', 0x07);
    const std::unique_ptr<Frame> before = host::TakeFrame(vga);
    c.change(vga);
    EXPECT_EQ(host::SamePicture(*before, *host::TakeFrame(vga)), c.same) << "text: " << c.name;
  }
}

}  // namespace
}  // namespace zor
