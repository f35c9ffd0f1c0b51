// Images in the terminal: the answers to the graphics query, where the
// picture goes, the sixel and kitty pictures decoded again by real decoders
// (libsixel, zlib). (Whole runs in a terminal that answers as told are in
// tests/e2e/graphics_e2e_test.cpp.)
#include "host/terminal/graphics.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sixel.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/terminal/picture_thread.h"
#include "platform/vga.h"

extern char** environ;

namespace zor {
namespace {

namespace fs = std::filesystem;
using host::Graphics;
using host::GraphicsChoice;
using host::Rgb8;
using host::TerminalAnswers;

// ---------------------------------------------------------------- answers

TEST(GraphicsQuery, AnswersChooseTheProtocol) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;  // as the terminal's bytes arrive
    bool complete, sixel, kitty;
    int cell_width, cell_height;
    std::string keys;  // what is left for the keyboard
  } cases[] = {
      {"xterm as a VT340", {"\x1b[6;16;8t\x1b[?63;1;2;4;6;9;15;22c"}, true, true, false, 8, 16, ""},
      {"kitty", {"\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?62;c"}, true, false, true, 10, 20, ""},
      {"a kitty answer that is an error",
       {"\x1b_Gi=31;ENOTSUPPORTED:x\x1b\\\x1b[?62;c"},
       true,
       false,
       false,
       0,
       0,
       ""},
      {"tmux", {"\x1b[?1;2c"}, true, false, false, 0, 0, ""},
      {"a device class of 4 is not sixel", {"\x1b[?4;6c"}, true, false, false, 0, 0, ""},
      {"cut anywhere",
       {"\x1b", "_Gi=31;O", "K\x1b", "\\\x1b[6;1", "6;8t\x1b[?6", "2;4c"},
       true,
       true,
       true,
       8,
       16,
       ""},
      {"keys around the answers", {"a\x1b[A\x1b[?62;4cq"}, true, true, false, 0, 0, "a\x1b[Aq"},
      {"no answer yet", {"\x1b_Gi=31;OK\x1b\\"}, false, false, true, 0, 0, ""},
  };
  for (const Case& c : cases) {
    TerminalAnswers answers;
    std::string input, keys;
    for (const std::string& bytes : c.reads) {
      input += bytes;
      host::TakeAnswers(input, &answers, &keys);
    }
    EXPECT_EQ(answers.complete, c.complete) << c.name;
    EXPECT_EQ(answers.sixel, c.sixel) << c.name;
    EXPECT_EQ(answers.kitty, c.kitty) << c.name;
    EXPECT_EQ(answers.cell_width, c.cell_width) << c.name;
    EXPECT_EQ(answers.cell_height, c.cell_height) << c.name;
    EXPECT_EQ(keys + input, c.keys) << c.name;
  }

  // The choice: kitty before sixel before blocks, unless one is named.
  TerminalAnswers both;
  both.sixel = both.kitty = true;
  TerminalAnswers sixel;
  sixel.sixel = true;
  EXPECT_EQ(host::ChooseGraphics(GraphicsChoice::kAuto, both), Graphics::kKitty);
  EXPECT_EQ(host::ChooseGraphics(GraphicsChoice::kAuto, sixel), Graphics::kSixel);
  EXPECT_EQ(host::ChooseGraphics(GraphicsChoice::kAuto, {}), Graphics::kBlocks);
  EXPECT_EQ(host::ChooseGraphics(GraphicsChoice::kBlocks, both), Graphics::kBlocks);
  EXPECT_EQ(host::ChooseGraphics(GraphicsChoice::kSixel, {}), Graphics::kSixel);
  EXPECT_EQ(host::ChooseGraphics(GraphicsChoice::kKittyDirect, {}), Graphics::kKitty);
}

// The answer to the question which colour palette entry 1 holds after it
// was set: the colour set, with or without its index, in either ending, is
// a terminal that keeps OSC 4 colours; no answer, or another colour, is not.
// None of it is left for the keyboard, however it is cut.
TEST(GraphicsQuery, PaletteAnswerSaysWhetherOsc4IsKept) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    bool palette;
  } cases[] = {
      {"xterm", {"\x1b]4;1;rgb:0101/0202/0303\x1b\\\x1b[?64;1;2c"}, true},
      {"without its index, ended by BEL", {"\x1b]4;rgb:0101/0202/0303\a\x1b[?62c"}, true},
      {"no answer", {"\x1b[?62c"}, false},
      {"its own colour kept", {"\x1b]4;1;rgb:eeee/eeee/eeee\x1b\\\x1b[?62c"}, false},
      {"cut anywhere", {"\x1b]4;", "1;rgb:0101/02", "02/0303\x1b", "\\\x1b[?62c"}, true},
  };
  for (const Case& c : cases) {
    TerminalAnswers answers;
    std::string input, keys;
    for (const std::string& bytes : c.reads) {
      input += bytes;
      host::TakeAnswers(input, &answers, &keys);
    }
    EXPECT_EQ(answers.palette, c.palette) << c.name;
    EXPECT_TRUE(answers.complete) << c.name;
    EXPECT_EQ(keys + input, "") << c.name;
  }
}

// The answer to the question which colour is in force after an RGB one was
// set: the same RGB back is 24-bit colour; anything else is not. None of it
// is left for the keyboard, however it is cut.
TEST(GraphicsQuery, ColourInForceSaysWhetherRgbIsKept) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    bool true_colour;
  } cases[] = {
      {"xterm", {"\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?64;1;2c"}, true},
      {"semicolons", {"\x1bP1$r38;2;1;2;3m\x1b\\\x1b[?62c"}, true},
      {"mapped to the 256 colours", {"\x1bP1$r0;38;5;16m\x1b\\\x1b[?62c"}, false},
      {"refused", {"\x1bP0$r\x1b\\\x1b[?62c"}, false},
      {"cut anywhere", {"\x1bP1$r0;3", "8:2::1:2:3m\x1b", "\\\x1b[?62c"}, true},
  };
  for (const Case& c : cases) {
    TerminalAnswers answers;
    std::string input, keys;
    for (const std::string& bytes : c.reads) {
      input += bytes;
      host::TakeAnswers(input, &answers, &keys);
    }
    EXPECT_EQ(answers.true_colour, c.true_colour) << c.name;
    EXPECT_TRUE(answers.complete) << c.name;
    EXPECT_EQ(keys + input, "") << c.name;
  }
}

TEST(GraphicsPlace, LargestFourToThreeAboveTheLastRow) {
  struct Case {
    int columns, rows, cell_width, cell_height;
    host::ImagePlace want;
  } cases[] = {
      // 1280x784 above the last row: as tall as that, centred across.
      {160, 50, 8, 16, {14, 0, 1045, 783, 131, 49}},
      // 800x460: as tall as that, centred across.
      {80, 24, 10, 20, {9, 0, 613, 459, 61, 23}},
      {200, 30, 9, 18, {61, 0, 696, 522, 77, 29}},
      // 320x1584: as wide as the terminal, centred down.
      {40, 100, 8, 16, {0, 42, 320, 240, 40, 15}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::PlaceImage(c.columns, c.rows, c.cell_width, c.cell_height), c.want)
        << c.columns << "x" << c.rows << " of " << c.cell_width << "x" << c.cell_height;
  }
}

// ---------------------------------------------------------------- the pictures, decoded

// A screen of random pixels in random colours.
struct Frame {
  platform::Vga vga;
  Frame() {
    vga.SetMode(platform::kModeGraphics);
    std::mt19937 random(7);
    for (uint8_t& p : vga.Pixels()) p = static_cast<uint8_t>(random());
    vga.OutPort(platform::kDacWriteIndexPort, 0);
    for (int i = 0; i < 768; ++i) vga.OutPort(platform::kDacDataPort, static_cast<uint8_t>(random() % 64));
  }
  Rgb8 Colour(uint8_t index) const {
    const platform::Rgb6 c = vga.Colours()[index];
    return {host::WidenDac(c.r), host::WidenDac(c.g), host::WidenDac(c.b)};
  }
};

// A sixel picture decoded by libsixel: its size, and each pixel's colour.
struct DecodedSixel {
  int width = 0, height = 0;
  std::vector<Rgb8> pixels;
};
DecodedSixel DecodeSixel(std::string sixel) {
  DecodedSixel out;
  unsigned char* decoded = nullptr;
  unsigned char* colours = nullptr;
  int count = 0;
  if (SIXEL_FAILED(sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()),
                                    static_cast<int>(sixel.size()), &decoded, &out.width, &out.height,
                                    &colours, &count, nullptr))) {
    return {};
  }
  for (int i = 0; i < out.width * out.height; ++i) {
    const unsigned char* c = colours + decoded[i] * 3;
    out.pixels.push_back({c[0], c[1], c[2]});
  }
  free(decoded);
  free(colours);
  return out;
}

// How far a decoded sixel colour may be from the 8-bit colour: a sixel
// percentage is within half a percent of the 6-bit value, 1.3 steps of 8
// bits, and the decoder rounds once more.
constexpr int kSixelSlack = 2;
int Difference(Rgb8 a, Rgb8 b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

TEST(GraphicsPictures, SixelPercentagesAreTheNearest) {
  for (int v = 0; v < 64; ++v) {
    const int percent = host::SixelPercent(static_cast<uint8_t>(v));
    // |percent - v * 100 / 63| < 1/2, in whole numbers.
    EXPECT_LT(std::abs(percent * 63 * 2 - v * 200), 63) << v << " gave " << percent;
  }
  EXPECT_EQ(host::SixelPercent(0), 0);
  EXPECT_EQ(host::SixelPercent(63), 100);
}

TEST(GraphicsPictures, SixelDecodesToTheScaledPixelsInTheirColours) {
  Frame screen;
  struct Size {
    int width, height;
  };
  // Heights that end in a full band and in short ones.
  for (const Size s : {Size{320, 200}, Size{1045, 783}, Size{613, 460}, Size{100, 75}, Size{7, 1}}) {
    SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height);
    const std::vector<uint8_t> pixels = host::ScalePixels(*host::TakeFrame(screen.vga), s.width, s.height);
    // Each output pixel is the screen pixel under its middle.
    for (int y : {0, s.height / 3, s.height - 1}) {
      for (int x : {0, s.width / 2, s.width - 1}) {
        const int sx = (2 * x + 1) * 320 / (2 * s.width), sy = (2 * y + 1) * 200 / (2 * s.height);
        ASSERT_EQ(pixels[y * s.width + x], screen.vga.Pixels()[sy * 320 + sx]) << x << "," << y;
      }
    }
    std::string sixel;
    host::AppendSixel(pixels.data(), s.width, s.height, screen.vga.Colours(), sixel);
    ASSERT_EQ(sixel.substr(0, 2), "\x1bP");
    const DecodedSixel decoded = DecodeSixel(sixel);
    ASSERT_EQ(decoded.width, s.width);
    ASSERT_EQ(decoded.height, s.height);
    int wrong = 0, largest = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const int d = Difference(decoded.pixels[i], screen.Colour(pixels[i]));
      largest = std::max(largest, d);
      if (d > kSixelSlack && wrong++ < 5) ADD_FAILURE() << "pixel " << i % s.width << "," << i / s.width;
    }
    EXPECT_LE(largest, kSixelSlack);
  }
}

// Made from the screen's rows and column widths, a sixel picture is the
// same bytes as the sixel of the picture enlarged (or shrunk) first: at
// whole and at uneven scales, smaller than the screen (columns and rows
// left out), and for a band of lines from the middle.
TEST(GraphicsPictures, SixelFromScreenRowsIsTheSixelOfTheScaledPicture) {
  Frame screen;
  // Some runs of one colour, so that runs and repeats are coded too.
  for (int y = 40; y < 120; ++y)
    std::fill_n(screen.vga.Pixels().begin() + y * 320 + 10, 200, static_cast<uint8_t>(y / 7));
  struct Case {
    int width, height, top, bottom;  // the picture, and the lines of it made
  };
  for (const Case c :
       {Case{320, 200, 0, 200}, Case{1045, 783, 0, 783}, Case{613, 460, 0, 460}, Case{100, 75, 0, 75},
        Case{1045, 783, 496, 601}, Case{2099, 1574, 1200, 1574}, Case{7, 1, 0, 1}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.width << "x" << c.height << " lines " << c.top << ".." << c.bottom);
    const std::vector<uint8_t> whole = host::ScalePixels(*host::TakeFrame(screen.vga), c.width, c.height);
    std::string want;
    host::AppendSixel(whole.data() + static_cast<std::size_t>(c.top) * c.width, c.width, c.bottom - c.top,
                      screen.vga.Colours(), want);
    std::vector<const uint8_t*> lines;
    for (int y = c.top; y < c.bottom; ++y)
      lines.push_back(screen.vga.Pixels().data() + (2 * y + 1) * 200 / (2 * c.height) * 320);
    std::vector<int> widths(320, 0);
    for (int x = 0; x < c.width; ++x) ++widths[(2 * x + 1) * 320 / (2 * c.width)];
    std::string got;
    host::AppendSixelScaled(lines.data(), c.bottom - c.top, widths.data(), 320, screen.vga.Colours(), got);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the first difference at byte "
                             << std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first -
                                    got.begin();
  }
}

std::string FromBase64(const std::string& text) {
  std::string out;
  uint32_t bits = 0;
  int have = 0;
  for (char c : text) {
    const char* at = std::strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", c);
    if (c == '=' || at == nullptr || c == 0) continue;
    bits = (bits << 6) |
           static_cast<uint32_t>(at - "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    have += 6;
    if (have >= 8) {
      have -= 8;
      out += static_cast<char>((bits >> have) & 0xFF);
    }
  }
  return out;
}

// One kitty command, its chunks put together: the first chunk's keys and
// the inflated payload.
struct KittyCommand {
  std::string keys;
  std::string payload;
  bool Has(const std::string& key) const {
    return ("," + keys + ",").find("," + key + ",") != std::string::npos;
  }
};
KittyCommand ReadKitty(const std::string& out) {
  // Chunks: ESC _ G <keys;> payload ESC backslash, at most 4096 of payload,
  // every one but the last with m=1.
  KittyCommand command;
  std::string data;
  std::size_t at = 0;
  bool last = false;
  while (at < out.size()) {
    EXPECT_FALSE(last) << "a chunk after the last";
    EXPECT_EQ(out.compare(at, 3, "\x1b_G"), 0) << "at " << at;
    const std::size_t end = out.find("\x1b\\", at);
    if (end == std::string::npos) break;
    const std::string body = out.substr(at + 3, end - at - 3);
    const std::size_t semicolon = body.find(';');
    EXPECT_NE(semicolon, std::string::npos);
    const std::string control = body.substr(0, semicolon);
    if (at == 0) command.keys = control;
    EXPECT_LE(body.size() - semicolon - 1, 4096u);
    last = control.find("m=0") != std::string::npos;
    EXPECT_TRUE(last || control.find("m=1") != std::string::npos) << control;
    data += body.substr(semicolon + 1);
    at = end + 2;
  }
  EXPECT_TRUE(last);
  const std::string packed = FromBase64(data);
  std::string raw(16 << 20, '\0');
  uLongf size = raw.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                       reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
            Z_OK);
  raw.resize(size);
  command.payload = raw;
  return command;
}

// The RGB bytes kitty should get for `pixels`.
std::string Rgb(const Frame& screen, const uint8_t* pixels, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    const Rgb8 c = screen.Colour(pixels[i]);
    out += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
  }
  return out;
}

TEST(GraphicsPictures, KittyCarriesTheScreenAsDeflatedRgbOverItsCells) {
  Frame screen;
  const uint8_t* pixels = screen.vga.Pixels().data();
  std::string out;
  host::AppendKittyImage(pixels, 320, 200, screen.vga.Colours(), 131, 49, out);
  const KittyCommand image = ReadKitty(out);
  for (const char* key : {"a=T", "f=24", "o=z", "s=320", "v=200", "c=131", "r=49", "C=1", "q=2", "i=1"})
    EXPECT_TRUE(image.Has(key)) << key << " in " << image.keys;
  EXPECT_EQ(image.payload, Rgb(screen, pixels, 320 * 200));

  // Rows 150..199 alone, into the image's own frame.
  out.clear();
  host::AppendKittyRows(pixels + 150 * 320, 320, 150, 50, screen.vga.Colours(), out);
  const KittyCommand rows = ReadKitty(out);
  for (const char* key : {"a=f", "r=1", "i=1", "f=24", "o=z", "x=0", "y=150", "s=320", "v=50", "q=2"})
    EXPECT_TRUE(rows.Has(key)) << key << " in " << rows.keys;
  EXPECT_FALSE(rows.Has("a=T"));
  EXPECT_EQ(rows.payload, Rgb(screen, pixels + 150 * 320, 320 * 50));
}

// The painter sends the whole picture first, then only the rows that
// changed, from the top of their cell, until the colours change or the
// terminal is cleared.
TEST(GraphicsPictures, AfterTheFirstPictureOnlyChangedRowsAreSent) {
  Frame screen;
  platform::Vga& vga = screen.vga;
  // 120x40 cells of 8x16: the picture 832x624 at cell (8, 0).
  host::ImagePainter sixel(Graphics::kSixel);
  sixel.Resize(120, 40, 8, 16);
  const host::ImagePlace place = host::PlaceImage(120, 40, 8, 16);
  ASSERT_EQ(place.width, 832);
  ASSERT_EQ(place.column, 8);
  std::string out;
  sixel.Emit(*host::TakeFrame(vga), out);
  ASSERT_EQ(out.rfind("\x1b[1;" + std::to_string(place.column + 1) + "H\x1bP", 0), 0u) << out.substr(0, 20);
  EXPECT_EQ(DecodeSixel(out.substr(out.find('H') + 1)).height, place.height);
  out.clear();
  sixel.Emit(*host::TakeFrame(vga), out);
  EXPECT_EQ(out, "") << "nothing changed";

  // Frame rows 160 and 170 change: picture lines 499..533 show them; the
  // picture from line 496 (the top of cell row 31) to 533 goes.
  vga.Pixels()[160 * 320 + 5] ^= 1;
  vga.Pixels()[170 * 320 + 300] ^= 1;
  sixel.Emit(*host::TakeFrame(vga), out);
  const std::string at = "\x1b[" + std::to_string(31 + 1) + ";" + std::to_string(place.column + 1) + "H";
  ASSERT_EQ(out.rfind(at, 0), 0u) << out.substr(0, 20);
  const DecodedSixel band = DecodeSixel(out.substr(at.size()));
  ASSERT_EQ(band.width, place.width);
  ASSERT_EQ(band.height, 534 - 496);
  const std::vector<uint8_t> whole = host::ScalePixels(*host::TakeFrame(vga), place.width, place.height);
  int largest = 0;
  for (std::size_t i = 0; i < band.pixels.size(); ++i)
    largest = std::max(largest, Difference(band.pixels[i], screen.Colour(whole[496 * place.width + i])));
  EXPECT_LE(largest, kSixelSlack);

  // A colour changed, or the terminal cleared: the whole picture again.
  vga.OutPort(platform::kDacWriteIndexPort, 9);
  for (int k = 0; k < 3; ++k) vga.OutPort(platform::kDacDataPort, 63);
  out.clear();
  sixel.Emit(*host::TakeFrame(vga), out);
  EXPECT_EQ(DecodeSixel(out.substr(out.find('H') + 1)).height, place.height) << "colours changed";
  sixel.Forget();
  out.clear();
  sixel.Emit(*host::TakeFrame(vga), out);
  EXPECT_EQ(DecodeSixel(out.substr(out.find('H') + 1)).height, place.height) << "forgotten";

  // kitty: the image at two by three times the screen's size, then the
  // changed rows, each screen row three lines of it.
  host::ImagePainter kitty(Graphics::kKitty);
  kitty.Resize(120, 40, 8, 16);
  out.clear();
  kitty.Emit(*host::TakeFrame(vga), out);
  EXPECT_TRUE(ReadKitty(out.substr(out.find('H') + 1)).Has("a=T"));
  vga.Pixels()[199 * 320] ^= 1;
  vga.Pixels()[190 * 320] ^= 1;
  out.clear();
  kitty.Emit(*host::TakeFrame(vga), out);
  const KittyCommand rows = ReadKitty(out);
  EXPECT_TRUE(rows.Has("a=f") && rows.Has("y=570") && rows.Has("v=30") && rows.Has("s=640")) << rows.keys;
  const std::vector<uint8_t> larger = host::ScalePixels(*host::TakeFrame(vga), 640, 600);
  EXPECT_EQ(rows.payload, Rgb(screen, larger.data() + 570 * 640, 30 * 640));
}

// The bytes of the shared memory object a kitty command names, read as the
// terminal reads them, and the object unlinked as it does; empty when there
// is none.
// One kitty command of one chunk, its payload as it stands.
KittyCommand ReadKittyPlain(const std::string& out) {
  KittyCommand command;
  const std::size_t semicolon = out.find(';'), end = out.find("\x1b\\");
  EXPECT_EQ(out.compare(0, 3, "\x1b_G"), 0);
  EXPECT_EQ(end, out.size() - 2) << "one command";
  if (semicolon == std::string::npos || end == std::string::npos || semicolon > end) return command;
  command.keys = out.substr(3, semicolon - 3);
  command.payload = out.substr(semicolon + 1, end - semicolon - 1);
  return command;
}
std::string TakeShared(const KittyCommand& command) {
  const std::string name = FromBase64(command.payload);
  const int fd = shm_open(name.c_str(), O_RDONLY, 0);
  if (fd < 0) return "";
  struct stat about {};
  fstat(fd, &about);
  std::string bytes(static_cast<std::size_t>(about.st_size), '\0');
  const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
  close(fd);
  shm_unlink(name.c_str());
  return n == about.st_size ? bytes : "";
}
bool SharedExists(const KittyCommand& command) {
  const int fd = shm_open(FromBase64(command.payload).c_str(), O_RDONLY, 0);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// With shared memory the kitty pictures' RGB goes in an object the command
// names, the whole picture and then the changed rows; pictures wait once
// kSharedInFlight are unread. When the terminal reads none for a while,
// they are taken back, and the pictures go through the terminal's input
// again, the next one whole. Objects named in bytes dropped are unlinked.
TEST(GraphicsPictures, KittyPicturesInSharedMemoryWaitForTheTerminalToReadThem) {
  Frame screen;
  platform::Vga& vga = screen.vga;
  host::ImagePainter kitty(Graphics::kKitty);
  kitty.UseSharedMemory();
  kitty.Resize(120, 40, 8, 16);
  std::string out;
  kitty.Emit(*host::TakeFrame(vga), out);
  const KittyCommand image = ReadKittyPlain(out.substr(out.find('H') + 1));
  for (const char* key : {"a=T", "t=s", "f=24", "s=640", "v=600", "i=1", "q=2"})
    EXPECT_TRUE(image.Has(key)) << key << " in " << image.keys;
  EXPECT_FALSE(image.Has("o=z"));
  const std::vector<uint8_t> whole = host::ScalePixels(*host::TakeFrame(vga), 640, 600);
  EXPECT_TRUE(TakeShared(image) == Rgb(screen, whole.data(), 640 * 600));
  EXPECT_FALSE(kitty.Waiting(0));

  // The changed rows, each picture left unread: the last that may go
  // makes the next wait.
  std::vector<KittyCommand> unread;
  for (int i = 0; i < host::ImagePainter::kSharedInFlight; ++i) {
    EXPECT_FALSE(kitty.Waiting(1.0)) << i;
    vga.Pixels()[199 * 320] ^= 1;
    vga.Pixels()[190 * 320] ^= 1;
    out.clear();
    kitty.Emit(*host::TakeFrame(vga), out);
    unread.push_back(ReadKittyPlain(out));
    for (const char* key : {"a=f", "t=s", "r=1", "y=570", "v=30", "s=640"})
      EXPECT_TRUE(unread.back().Has(key)) << key << " in " << unread.back().keys;
  }
  EXPECT_TRUE(kitty.Waiting(1.0));
  // The terminal reads the first: one more may go. Its rows are the
  // first change's.
  vga.Pixels()[199 * 320] ^= 1;
  vga.Pixels()[190 * 320] ^= 1;
  const std::vector<uint8_t> first = host::ScalePixels(*host::TakeFrame(vga), 640, 600);
  EXPECT_TRUE(TakeShared(unread[0]) == Rgb(screen, first.data() + 570 * 640, 30 * 640));
  EXPECT_FALSE(kitty.Waiting(1.5));
  vga.Pixels()[100 * 320] ^= 1;
  out.clear();
  kitty.Emit(*host::TakeFrame(vga), out);
  unread.push_back(ReadKittyPlain(out));
  EXPECT_TRUE(unread.back().Has("y=300")) << unread.back().keys;

  // Nothing more read: given up on once kSharedGiveUpSeconds pass.
  EXPECT_TRUE(kitty.Waiting(1.5 + host::ImagePainter::kSharedGiveUpSeconds - 0.1));
  for (std::size_t i = 1; i < unread.size(); ++i) EXPECT_TRUE(SharedExists(unread[i])) << i;
  EXPECT_FALSE(kitty.Waiting(1.5 + host::ImagePainter::kSharedGiveUpSeconds + 0.1));
  for (std::size_t i = 1; i < unread.size(); ++i) EXPECT_FALSE(SharedExists(unread[i])) << "taken back " << i;
  out.clear();
  kitty.Emit(*host::TakeFrame(vga), out);
  const KittyCommand direct = ReadKitty(out.substr(out.find('H') + 1));
  EXPECT_TRUE(direct.Has("a=T") && direct.Has("o=z") && !direct.Has("t=s")) << direct.keys;
  const std::vector<uint8_t> now = host::ScalePixels(*host::TakeFrame(vga), 640, 600);
  EXPECT_EQ(direct.payload, Rgb(screen, now.data(), 640 * 600));

  // Dropped on their way (the process stopped and went on): unlinked.
  host::ImagePainter again(Graphics::kKitty);
  again.UseSharedMemory();
  again.Resize(120, 40, 8, 16);
  out.clear();
  again.Emit(*host::TakeFrame(vga), out);
  const KittyCommand dropped = ReadKittyPlain(out.substr(out.find('H') + 1));
  EXPECT_TRUE(SharedExists(dropped));
  again.Forget();
  EXPECT_FALSE(SharedExists(dropped));
}

// Shared memory that can hold no more pictures mid-run (here the file size
// limit refuses the next object): the pictures go through the terminal's
// input, the first of them whole, as the ones still on their way were
// unlinked with their names and the rows changed since them would leave
// those rows stale.
TEST(GraphicsPictures, KittyPictureAfterSharedMemoryFailsIsWhole) {
  Frame screen;
  platform::Vga& vga = screen.vga;
  host::ImagePainter kitty(Graphics::kKitty);
  kitty.UseSharedMemory();
  kitty.Resize(120, 40, 8, 16);
  std::string out;
  kitty.Emit(*host::TakeFrame(vga), out);
  const KittyCommand on_its_way = ReadKittyPlain(out.substr(out.find('H') + 1));
  ASSERT_TRUE(on_its_way.Has("t=s")) << on_its_way.keys;

  vga.Pixels()[199 * 320] ^= 1;
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 4096;
  void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  out.clear();
  kitty.Emit(*host::TakeFrame(vga), out);
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, handler);

  EXPECT_FALSE(SharedExists(on_its_way)) << "the picture on its way taken back";
  const std::size_t at = out.find('H');
  ASSERT_NE(at, std::string::npos) << "not placed as a whole picture is";
  const KittyCommand direct = ReadKitty(out.substr(at + 1));
  EXPECT_TRUE(direct.Has("a=T") && direct.Has("o=z") && !direct.Has("t=s")) << direct.keys;
  const std::vector<uint8_t> now = host::ScalePixels(*host::TakeFrame(vga), 640, 600);
  EXPECT_EQ(direct.payload, Rgb(screen, now.data(), 640 * 600));
}

// The picture thread makes what the painter would make on the caller's
// thread, after the bytes put before it; one picture at a time, taken once.
TEST(GraphicsPictures, ThePictureThreadMakesThePaintersBytesAfterItsHead) {
  Frame screen;
  platform::Vga& vga = screen.vga;
  for (const Graphics protocol : {Graphics::kSixel, Graphics::kKitty}) {
    SCOPED_TRACE(protocol == Graphics::kSixel ? "sixel" : "kitty");
    host::ImagePainter made_there(protocol), made_here(protocol);
    made_there.Resize(120, 40, 8, 16);
    made_here.Resize(120, 40, 8, 16);
    host::PictureThread thread;
    std::string bytes;
    std::size_t image_bytes = 0;
    EXPECT_FALSE(thread.Take(&bytes, &image_bytes)) << "none started";
    for (int step = 0; step < 3; ++step) {
      if (step == 1) vga.Pixels()[170 * 320 + 9] ^= 1;  // then only its rows; at step 2 nothing
      thread.Start(made_there, *host::TakeFrame(vga), "\x1b[?2026h");
      thread.Wait();
      std::string want = "\x1b[?2026h";
      made_here.Emit(*host::TakeFrame(vga), want);
      ASSERT_TRUE(thread.Take(&bytes, &image_bytes)) << step;
      EXPECT_TRUE(bytes == want) << step;
      EXPECT_EQ(image_bytes, want.size() - 8) << step;
      EXPECT_FALSE(thread.Take(&bytes, &image_bytes)) << "taken twice at " << step;
    }
    EXPECT_EQ(image_bytes, 0u) << "nothing changed at the last";
  }
}

}  // namespace
}  // namespace zor
