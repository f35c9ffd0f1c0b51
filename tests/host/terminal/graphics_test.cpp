// Images in the terminal: the answers to the graphics query, where the
// picture goes, the sixel and kitty pictures decoded again by real decoders
// (libsixel, libpng), and whole runs of build/zor in a terminal that answers
// as a sixel, a kitty or a plain terminal would, or not at all.
#include "host/terminal/graphics.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sixel.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "platform/vga.h"

extern char** environ;

namespace zor {
namespace {

namespace fs = std::filesystem;
using host::Graphics;
using host::GraphicsChoice;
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
  GraphicsChoice choice;
  for (const char* bad : {"Sixel", "png", "blocks ", "1"})
    EXPECT_FALSE(host::GraphicsChoiceNamed(bad, &choice)) << bad;
  EXPECT_TRUE(host::GraphicsChoiceNamed(nullptr, &choice) && choice == GraphicsChoice::kAuto);
  EXPECT_TRUE(host::GraphicsChoiceNamed("kitty", &choice) && choice == GraphicsChoice::kKitty);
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

struct Screen {
  platform::Vga vga;
  std::array<uint8_t, 768> palette{};
  Screen() {
    vga.SetMode(platform::kModeGraphics);
    std::mt19937 random(7);
    for (uint8_t& p : vga.Pixels()) p = static_cast<uint8_t>(random());
    for (uint8_t& c : palette) c = static_cast<uint8_t>(random());
  }
};

TEST(GraphicsPictures, SixelDecodesToTheScaledPixelsInTheirColours) {
  Screen screen;
  struct Size {
    int width, height;
  };
  for (const Size s : {Size{320, 200}, Size{1045, 783}, Size{613, 460}, Size{100, 75}}) {
    SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height);
    const std::vector<uint8_t> pixels = host::ScalePixels(screen.vga, s.width, s.height);
    // Each output pixel is the screen pixel under its middle.
    for (int y : {0, s.height / 3, s.height - 1}) {
      for (int x : {0, s.width / 2, s.width - 1}) {
        const int sx = (2 * x + 1) * 320 / (2 * s.width), sy = (2 * y + 1) * 200 / (2 * s.height);
        ASSERT_EQ(pixels[y * s.width + x], screen.vga.Pixels()[sy * 320 + sx]) << x << "," << y;
      }
    }
    std::string sixel = host::SixelImage(pixels, s.width, s.height, screen.palette);
    ASSERT_EQ(sixel.substr(0, 2), "\x1bP");
    unsigned char* decoded = nullptr;
    unsigned char* colours = nullptr;
    int width = 0, height = 0, count = 0;
    ASSERT_FALSE(SIXEL_FAILED(sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()),
                                               static_cast<int>(sixel.size()), &decoded, &width, &height,
                                               &colours, &count, nullptr)));
    ASSERT_EQ(width, s.width);
    ASSERT_EQ(height, s.height);
    // Sixel colours are percentages: each within a step of its 8 bits.
    int wrong = 0;
    for (std::size_t i = 0; i < pixels.size() && wrong < 5; ++i) {
      for (int k = 0; k < 3; ++k) {
        const int got = colours[decoded[i] * 3 + k], want = screen.palette[pixels[i] * 3 + k];
        if (std::abs(got - want) > 2) {
          ADD_FAILURE() << "pixel " << i % s.width << "," << i / s.width << " channel " << k << ": " << got
                        << " for " << want;
          ++wrong;
        }
      }
    }
    free(decoded);
    free(colours);
  }
}

// The PNG in a kitty picture, read with libpng: indices and palette.
struct DecodedPng {
  int width = 0, height = 0;
  std::vector<uint8_t> indices;
  std::vector<uint8_t> palette;
};
DecodedPng ReadPngBytes(const std::string& bytes) {
  DecodedPng out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  out.indices.resize(PNG_IMAGE_SIZE(image));
  out.palette.resize(PNG_IMAGE_COLORMAP_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.indices.data(), 0, out.palette.data())) return {};
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.palette.resize(image.colormap_entries * 3);
  return out;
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

TEST(GraphicsPictures, KittyCarriesTheScreenAsAnIndexedPngOverItsCells) {
  Screen screen;
  const std::vector<uint8_t> pixels(screen.vga.Pixels().begin(), screen.vga.Pixels().end());
  const std::string out = host::KittyImage(pixels, 320, 200, screen.palette, 131, 49);
  // Chunks: ESC _ G <keys;> payload ESC backslash, at most 4096 of payload,
  // every one but the last with m=1.
  std::string payload, keys;
  std::size_t at = 0;
  int chunks = 0;
  bool last = false;
  while (at < out.size()) {
    ASSERT_FALSE(last) << "a chunk after the last";
    ASSERT_EQ(out.compare(at, 3, "\x1b_G"), 0) << "at " << at;
    const std::size_t end = out.find("\x1b\\", at);
    ASSERT_NE(end, std::string::npos);
    const std::string body = out.substr(at + 3, end - at - 3);
    const std::size_t semicolon = body.find(';');
    ASSERT_NE(semicolon, std::string::npos);
    const std::string control = body.substr(0, semicolon), data = body.substr(semicolon + 1);
    if (chunks == 0) keys = control;
    EXPECT_LE(data.size(), 4096u);
    last = control.find("m=0") != std::string::npos;
    EXPECT_TRUE(last || control.find("m=1") != std::string::npos) << control;
    payload += data;
    at = end + 2;
    ++chunks;
  }
  EXPECT_TRUE(last);
  EXPECT_GT(chunks, 1);
  for (const char* key : {"a=T", "f=100", "c=131", "r=49", "C=1", "q=2"}) {
    EXPECT_NE(("," + keys + ",").find(std::string(",") + key + ","), std::string::npos)
        << key << " in " << keys;
  }
  const DecodedPng png = ReadPngBytes(FromBase64(payload));
  ASSERT_EQ(png.width, 320);
  ASSERT_EQ(png.height, 200);
  ASSERT_EQ(png.palette.size(), 768u);
  EXPECT_TRUE(std::equal(png.palette.begin(), png.palette.end(), screen.palette.begin()));
  EXPECT_EQ(png.indices, pixels);
}

// ---------------------------------------------------------------- whole runs

// build/zor in a pseudo-terminal of 120x40 cells of 8x16 pixels that
// answers the graphics query with `answer` (none: stays silent).
class ScriptedTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("zor_graphics_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ifstream in(std::string(ZOR_DATA) + "/zor.pal", std::ios::binary);
    std::ofstream(dir_ / "zor.pal", std::ios::binary) << in.rdbuf();
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    fs::remove_all(dir_);
  }

  void Start(const std::string& graphics) {
    winsize size{};
    size.ws_col = 120;
    size.ws_row = 40;
    size.ws_xpixel = 960;
    size.ws_ypixel = 640;
    std::vector<std::string> env = {"TERM=xterm-256color", "COLORTERM=truecolor",
                                    "ZOR_VIDEO=terminal",  "ZOR_TERMINAL_GRAPHICS=" + graphics,
                                    "ZOR_FPS=10",          "LC_ALL=C.UTF-8"};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      bool mine = false;
      for (const char* name : {"TERM=", "COLORTERM=", "ZOR_", "DISPLAY=", "WAYLAND_DISPLAY=", "LC_ALL="})
        mine |= entry.rfind(name, 0) == 0;
      if (!mine) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      char* argv[] = {const_cast<char*>(ZOR_BINARY), nullptr};
      execve(ZOR_BINARY, argv, envp.data());
      _exit(127);
    }
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }

  // Reads what the program sends until `done` holds of it or 20 s pass.
  bool ReadUntil(const std::function<bool(const std::string&)>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done(output_)) {
      if (std::chrono::steady_clock::now() > until) return false;
      pollfd p{master_, POLLIN, 0};
      poll(&p, 1, 50);
      char buffer[65536];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    }
    return true;
  }

  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int Wait() {
    // The pty must be drained, or the program blocks writing its last bytes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      char buffer[65536];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        ssize_t rest;
        while ((rest = read(master_, buffer, sizeof buffer)) > 0)
          output_.append(buffer, static_cast<std::size_t>(rest));
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  fs::path dir_;
  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
};

TEST_F(ScriptedTerminal, TheAnswersDecideHowTheFireIsDrawn) {
  const std::string kHalfBlock = "\u2580", kLowerHalf = "\u2584";
  struct Case {
    const char* name;
    std::string graphics;  // ZOR_TERMINAL_GRAPHICS
    const char* answer;    // null: the terminal says nothing
    Graphics want;
  } cases[] = {
      {"a sixel terminal", "auto", "\x1b[?63;1;2;4;6;9;15;22c", Graphics::kSixel},
      {"a kitty terminal", "", "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", Graphics::kKitty},
      {"a terminal without images", "auto", "\x1b[?62;22c", Graphics::kBlocks},
      {"a terminal that never answers", "auto", nullptr, Graphics::kBlocks},
      {"blocks asked for", "blocks", "\x1b[?63;4c", Graphics::kBlocks},
      {"sixel asked for", "sixel", "\x1b[?62c", Graphics::kSixel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    output_.clear();
    Start(c.graphics);
    const bool asks = c.graphics != "blocks";
    if (asks) {
      ASSERT_TRUE(ReadUntil([](const std::string& out) {
        return out.find(host::kGraphicsQuery) != std::string::npos;
      })) << "no query";
      if (c.answer != nullptr) Send(c.answer);
    }
    // The fire, once the alternate screen is up and its flames are drawn.
    auto drawn = [&](const std::string& out) {
      const std::size_t screen = out.find("\x1b[?1049h");
      if (screen == std::string::npos) return false;
      const std::string after = out.substr(screen);
      return after.find("\x1bP") != std::string::npos || after.find("\x1b_Ga=T") != std::string::npos ||
             after.find(kHalfBlock) != std::string::npos || after.find(kLowerHalf) != std::string::npos;
    };
    ASSERT_TRUE(ReadUntil(drawn)) << "nothing drawn";
    const std::string shown = output_.substr(output_.find("\x1b[?1049h"));
    EXPECT_EQ(output_.find(host::kGraphicsQuery) != std::string::npos, asks);
    const bool sixel = shown.find("\x1bP") != std::string::npos;
    const bool kitty = shown.find("\x1b_Ga=T") != std::string::npos;
    const bool blocks =
        shown.find(kHalfBlock) != std::string::npos || shown.find(kLowerHalf) != std::string::npos;
    EXPECT_EQ(sixel, c.want == Graphics::kSixel);
    EXPECT_EQ(kitty, c.want == Graphics::kKitty);
    EXPECT_EQ(blocks, c.want == Graphics::kBlocks);
    Send("\x1b");
    EXPECT_EQ(Wait(), 0);
    if (c.want == Graphics::kKitty) {
      EXPECT_NE(output_.find(host::kKittyDelete), std::string::npos) << "the picture stays on the screen";
    }
    EXPECT_NE(output_.find("https://zor.example.org/fire"), std::string::npos) << "no closing lines";
  }
}

// A key typed while the terminal is still answering is not lost among the
// answers: Esc before them ends the run at its first frame.
TEST_F(ScriptedTerminal, AKeyTypedBeforeTheAnswersStillCounts) {
  Start("auto");
  ASSERT_TRUE(
      ReadUntil([](const std::string& out) { return out.find(host::kGraphicsQuery) != std::string::npos; }));
  Send("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Send("\x1b[?63;4c");
  EXPECT_EQ(Wait(), 0);
  EXPECT_NE(output_.find("https://zor.example.org/fire"), std::string::npos) << "no closing lines";
}

}  // namespace
}  // namespace zor
