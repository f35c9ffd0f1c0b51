// Whole runs of build/zor in a real window under Xvfb (and under weston,
// and in terminals that show images), driven with xdotool and photographed
// through Xlib.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "tests/e2e/fire_frames.h"
#include "tests/e2e/gif_frames.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/install.h"
#include "tests/e2e/png_file.h"
#include "tests/e2e/process.h"
#include "tests/e2e/pty.h"
#include "tests/support/fire_reference.h"
#include "tests/support/temp_folder.h"

namespace zor::testing {
// In window_x11.cpp.
bool RequestWindowClose(const std::string& display, unsigned long window);
// True once a window manager on `display` takes a new window into a frame of
// its own, within `seconds`: it has started and manages windows. (One that
// has only just started may miss a window mapped then, and a program like
// SDL, waiting for its window to be mapped, would wait for ever.)
bool WindowManagerManagesWindows(const std::string& display, int seconds);
bool PhotographWindow(const std::string& display, unsigned long window, int* width, int* height,
                      std::vector<uint8_t>* rgb);
// Whether the pointer on `display` shows nothing where it is now (every
// pixel of the cursor image XFixes reports transparent); false when that
// cannot be read.
bool PointerInvisible(const std::string& display);
}  // namespace zor::testing

namespace zor {
namespace {

namespace fs = std::filesystem;
using host::Frame;
using host::KeyAction;
using host::PictureRect;
using host::Rgb8;
using Kind = KeyAction::Kind;
using namespace std::chrono_literals;
using testing::Png;
using testing::ReadPng;

// ---------------------------------------------------------------------------
// Whole runs in a window on a virtual X display.

using testing::InCi;
using testing::OnPath;
using testing::SpawnQuiet;
using testing::WaitFor;

uint32_t Xrgb(Rgb8 c) { return 0xFF000000u | (c.r << 16) | (c.g << 8) | c.b; }

// A folder of the test's own, removed at its end.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeTempDir("zor-window"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

using testing::PtyOptions;
using testing::PtyProgram;

// The program on a pseudo-terminal, as when started from a terminal, with
// these variables (NAME=value; NAME= alone removes the variable). With
// `detached`, started as a desktop menu starts programs, in a session of its
// own with no terminal, its output and errors going to a pipe.
PtyOptions OnTerminal(const std::vector<std::string>& env, const fs::path& cwd,
                      const char* stdin_file = nullptr, const fs::path& program = ZOR_BINARY,
                      bool detached = false) {
  PtyOptions options;
  options.argv = {program.string()};
  options.cwd = cwd;
  options.env = env;
  if (stdin_file != nullptr) options.stdin_file = stdin_file;
  options.detached = detached;
  return options;
}

// What a window shows, 8-bit RGB.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb8 At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

constexpr Rgb8 kBlack{0, 0, 0};
constexpr char kEndedTitle[] = "zor \u2013 ended, press a key";

class WindowRun : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    ZOR_REQUIRE_TOOLS("Xvfb", "xdotool");
    StartXvfb(1280, 1024);
  }

  void TearDown() override {
    if (manager_ > 0) {
      kill(manager_, SIGTERM);
      waitpid(manager_, nullptr, 0);
    }
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    TempDir::TearDown();
  }

  // A virtual screen of this size on a free display number; the one before
  // goes. With `auth`, an authority file, only clients that show its
  // cookie are let in.
  void StartXvfb(int width, int height, const std::string& auth = "") {
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
      xvfb_ = -1;
    }
    std::string why;
    ASSERT_TRUE(testing::StartXvfb(width, height, auth, &xvfb_, &display_, &why)) << why;
  }

  std::vector<std::string> DisplayEnv() const {
    return {"DISPLAY=" + display_, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "ZOR_RECORD="};
  }

  // Runs an X tool, stopped after 60 s should it hang. Its locale is UTF-8
  // whatever the test's own is, so xprop prints titles as text, not escapes.
  testing::ProcessResult X(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"timeout", "-k", "5", "60"});
    std::vector<std::string> env = DisplayEnv();
    env.push_back("LC_ALL=C.UTF-8");
    return testing::RunProgram(argv, env, dir_.string(), "");
  }

  void WritePalette(const std::string& bytes) { std::ofstream(dir_ / "zor.pal", std::ios::binary) << bytes; }
  std::string DataPalette() {
    std::stringstream s;
    s << std::ifstream(std::string(ZOR_DATA) + "/zor.pal", std::ios::binary).rdbuf();
    return s.str();
  }

  std::unique_ptr<PtyProgram> Start(const std::string& video, const char* stdin_file = nullptr,
                                    const std::string& scale = "",
                                    const std::vector<std::string>& more_env = {}) {
    std::vector<std::string> env = DisplayEnv();
    env.push_back("ZOR_VIDEO=" + video);
    env.push_back("ZOR_SCALE=" + scale);
    // Screenshots into the test's folder unless the test says where.
    if (std::none_of(more_env.begin(), more_env.end(),
                     [](const std::string& e) { return e.starts_with("ZOR_CAPTURE_DIR="); }))
      env.push_back("ZOR_CAPTURE_DIR=" + dir_.string());
    env.insert(env.end(), more_env.begin(), more_env.end());
    return std::make_unique<PtyProgram>(OnTerminal(env, dir_, stdin_file));
  }

  // The program's window, once it is there with its title; on failure says
  // what the program is doing.
  std::string FindWindow(PtyProgram& run) {
    std::string id;
    WaitFor([&] {
      testing::ProcessResult r = X({"xdotool", "search", "--onlyvisible", "--classname", "^zor$"});
      id = r.out.substr(0, r.out.find('\n'));
      return r.exit_code == 0 && !id.empty() && Title(id).starts_with("zor");
    });
    if (id.empty()) {
      ADD_FAILURE() << "xdotool found no zor window on Xvfb's display " << display_
                    << "; the program said: " << run.Output() << "; its threads: " << run.Threads();
    }
    return id;
  }

  void Keys(const std::string& window, const std::vector<std::string>& keys) {
    X({"xdotool", "windowfocus", window});
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "30"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    EXPECT_EQ(X(argv).exit_code, 0) << "xdotool could not send the keys to window " << window;
  }

  Picture Photograph(const std::string& window) {
    Picture picture;
    if (!testing::PhotographWindow(display_, std::stoul(window), &picture.width, &picture.height,
                                   &picture.rgb)) {
      return {};
    }
    return picture;
  }

  // The window's picture changes `times` times more (as photographed
  // through Xvfb): the run draws on, and has taken the keys sent before.
  bool PictureChanges(const std::string& window, int times) {
    Picture last = Photograph(window);
    int changes = 0;
    return WaitFor([&] {
      Picture now = Photograph(window);
      if (now.rgb != last.rgb) {
        ++changes;
        last = std::move(now);
      }
      return changes >= times;
    });
  }

  // The window's title as the desktop shows it (_NET_WM_NAME, UTF-8).
  std::string Title(const std::string& window) {
    const std::string out = X({"xprop", "-id", window, "_NET_WM_NAME"}).out;
    const std::size_t open = out.find('"'), close = out.rfind('"');
    return open == std::string::npos || close == open ? "" : out.substr(open + 1, close - open - 1);
  }

  // The run has ended on a screen that stays: once the title says so, a key
  // ends the process.
  void PressKeyOnLastScreen(const std::string& window, const std::string& key = "space") {
    EXPECT_TRUE(WaitFor([&] { return Title(window) == kEndedTitle; }))
        << "the window's title is \"" << Title(window) << "\"";
    Keys(window, {key});
  }

  // A window manager, so that full screen can be granted; stopped with the test.
  void StartWindowManager() {
    ZOR_REQUIRE_TOOLS("openbox", "xprop");
    manager_ = SpawnQuiet({"openbox"}, {"DISPLAY=" + display_});
    ASSERT_GT(manager_, 0);
    // Its check window is up early; the client list once it has taken over
    // the windows there are, and from then on it maps those asked for (a map
    // asked for before may never be granted, and SDL waits for it forever).
    ASSERT_TRUE(WaitFor([&] {
      const std::string root = X({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST"}).out;
      return root.find("_NET_SUPPORTING_WM_CHECK(WINDOW): window id") != std::string::npos &&
             root.find("_NET_CLIENT_LIST(WINDOW)") != std::string::npos;
    })) << "openbox did not start (no window manager check window on the display)";
    ASSERT_TRUE(testing::WindowManagerManagesWindows(display_, 60)) << "openbox manages no window";
  }

  // What a user's close button does: WM_DELETE_WINDOW to the window.
  void CloseWindow(const std::string& window) {
    ASSERT_TRUE(testing::RequestWindowClose(display_, std::stoul(window)));
  }

  pid_t xvfb_ = -1;
  pid_t manager_ = -1;
  std::string display_;
};

uint8_t Widen(int v6) { return static_cast<uint8_t>((v6 << 2) | (v6 >> 4)); }

// The colours a palette file gives (round(c * 63 / 255), widened again),
// for its first `entries` lines; the rest from `rest`.
std::array<Rgb8, 256> PaletteColours(const std::string& pal, const platform::ColourTable& rest, int entries) {
  std::array<Rgb8, 256> colours;
  for (int i = 0; i < 256; ++i) colours[i] = {Widen(rest[i].r), Widen(rest[i].g), Widen(rest[i].b)};
  std::istringstream in(pal);
  std::string header, version;
  int count = 0;
  in >> header >> version >> count;
  for (int i = 0; i < entries; ++i) {
    int r, g, b;
    in >> r >> g >> b;
    auto scale = [](int c) { return Widen(static_cast<int>(std::lround(c * 63.0 / 255.0))); };
    colours[i] = {scale(r), scale(g), scale(b)};
  }
  return colours;
}

// The 4:3 picture in a window of this size, centred: whole 320x240 steps
// with ZOR_SCALE=integer, else as large as fits.
PictureRect ExpectedPlace(int width, int height, bool integer = false) {
  int w = std::min(width, height * 4 / 3), h = w * 3 / 4;
  if (integer) {
    const int steps = std::min(width / 320, height / 240);
    w = steps * 320;
    h = steps * 240;
  }
  return {(width - w) / 2, (height - h) / 2, w, h};
}

// What is wrong with a photograph of the fire, or "" when nothing is:
// black everywhere but the band of screen rows 150..198 scaled into the
// picture, palette colours there, flames filling a good part of it. With
// sharp scaling the edges between screen pixels blend, so the colours are
// checked at the middle of each screen pixel.
std::string FireBandFault(const Picture& photo, const std::array<Rgb8, 256>& colours, bool integer = false) {
  if (photo.width == 0) return "no photograph of the window from Xvfb";
  const PictureRect place = ExpectedPlace(photo.width, photo.height, integer);
  // Output lines of slack at the band's edges, where rounding (and the
  // filter) falls.
  const int slack = integer ? 1 : 2;
  const int band_top = place.y + 150 * place.height / 200 - slack;
  const int band_bottom = place.y + 199 * place.height / 200 + slack;
  auto pixel_middle = [&](int at, int origin, int size, int pixels) {
    const int i = (at - origin) * pixels / size;
    return at == origin + (2 * i + 1) * size / (2 * pixels);
  };
  std::set<std::array<uint8_t, 3>> known;
  for (Rgb8 c : colours) known.insert({c.r, c.g, c.b});
  int lit = 0;
  for (int y = 0; y < photo.height; ++y) {
    for (int x = 0; x < photo.width; ++x) {
      const Rgb8 c = photo.At(x, y);
      if (c == kBlack) continue;
      const std::string at = " at " + std::to_string(x) + "," + std::to_string(y) + " of " +
                             std::to_string(photo.width) + "x" + std::to_string(photo.height);
      const bool in_band = y >= band_top && y < band_bottom && x >= place.x && x < place.x + place.width;
      if (!in_band) return "colour outside the fire band" + at;
      const bool checked = integer || (pixel_middle(x, place.x, place.width, platform::kGraphicsWidth) &&
                                       pixel_middle(y, place.y, place.height, platform::kGraphicsHeight));
      if (checked && !known.count({c.r, c.g, c.b})) return "a colour not in the palette" + at;
      ++lit;
    }
  }
  const int band_area = place.width * (place.height * 49 / 200);
  if (lit < band_area / 4)
    return "too few flames: " + std::to_string(lit) + " of " + std::to_string(band_area);
  // The band's last screen row, just above the seed, burns along most of
  // its width: the band ends where it should.
  const int last_row = place.y + (2 * 198 + 1) * place.height / 400;
  int burning = 0;
  for (int x = place.x; x < place.x + place.width; ++x) burning += !(photo.At(x, last_row) == kBlack);
  if (burning < place.width / 2) return "the band's last row is dark at line " + std::to_string(last_row);
  return "";
}

bool HasFire(const Picture& photo) {
  for (std::size_t i = 0; i < photo.rgb.size(); ++i) {
    if (photo.rgb[i] > 64) return true;
  }
  return false;
}

std::string ClosingLines() {
  std::string text;
  for (const char* line : {kCreditLine, "", kUrlLine}) {
    for (const char* p = line; *p; ++p) {
      // The lines are ASCII; other code page 437 bytes would come as UTF-8.
      EXPECT_LT(platform::Cp437ToUnicode(static_cast<uint8_t>(*p)), 0x80u);
      text += *p;
    }
    text += "\r\n";  // the terminal turns each newline into CR LF
  }
  return text;
}

// What is wrong with a photograph of the closing screen, or "" when nothing
// is: the three lines, read glyph pixel by glyph pixel against the 8x16
// font at the middle of each text pixel (light where the glyph has ink),
// and nothing else lit in their rows.
std::string ClosingScreenFault(const Picture& photo) {
  if (photo.width == 0) return "no photograph of the window from Xvfb";
  const PictureRect place = ExpectedPlace(photo.width, photo.height);
  const char* lines[] = {kCreditLine, "", kUrlLine};
  for (int row = 0; row < 3; ++row) {
    const std::string line = lines[row];
    for (int column = 0; column < 80; ++column) {
      const uint8_t ch = column < static_cast<int>(line.size()) ? static_cast<uint8_t>(line[column]) : ' ';
      const auto& glyph = platform::Font8x16()[ch];
      for (int gy = 0; gy < 16; ++gy) {
        for (int gx = 0; gx < 8; ++gx) {
          const int fx = column * 8 + gx, fy = row * 16 + gy;
          const int wx = place.x + (2 * fx + 1) * place.width / (2 * Frame::kWidth);
          const int wy = place.y + (2 * fy + 1) * place.height / (2 * Frame::kHeight);
          const Rgb8 c = photo.At(wx, wy);
          // The text is light grey on black; between the two is where
          // neighbouring pixels blend.
          const bool light = c.r + c.g + c.b > 3 * 85;
          if (light != ((glyph[gy] & (0x80 >> gx)) != 0)) {
            return std::string("row ") + std::to_string(row) + " column " + std::to_string(column) + " ('" +
                   static_cast<char>(ch) + "') pixel " + std::to_string(gx) + "," + std::to_string(gy) +
                   " is " + (light ? "lit" : "dark") + " at " + std::to_string(wx) + "," + std::to_string(wy);
          }
        }
      }
    }
  }
  return "";
}

TEST_F(WindowRun, ShowsTheFireIgnoresOtherKeysAndEndsOnEsc) {
  WritePalette(DataPalette());
  auto run = Start("window");
  ASSERT_TRUE(run->Started());
  const std::string window = FindWindow(*run);
  ASSERT_FALSE(window.empty());
  // SDL is loaded once a window is wanted (and only then: see the e2e tests).
  EXPECT_NE(run->Maps().find("libSDL2"), std::string::npos);
  // Its icon is the fire: the installed 64x64 icon's pixels, opaque, as the
  // window manager reads them (width, height, then ARGB).
  {
    const std::string out = X({"xprop", "-id", window, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"}).out;
    std::vector<uint32_t> icon;
    std::istringstream values(out.substr(out.find('=') + 1));
    for (std::string value; std::getline(values, value, ',');) icon.push_back(std::stoul(value));
    ASSERT_EQ(icon.size(), 2u + 64 * 64) << out.substr(0, 200);
    EXPECT_EQ(icon[0], 64u);
    EXPECT_EQ(icon[1], 64u);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const std::string installed = std::string(ZOR_BUILD_DIR) + "/desktop/icons/64x64/apps/zor.png";
    ASSERT_TRUE(png_image_begin_read_from_file(&image, installed.c_str())) << installed;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    int differing = 0;
    for (std::size_t i = 0; i < 64 * 64; ++i) {
      const uint32_t want =
          0xFF000000u | uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
      differing += icon[2 + i] != want;
    }
    EXPECT_EQ(differing, 0) << "pixels of the window's icon unlike the installed icon's";
  }

  const std::array<Rgb8, 256> colours =
      PaletteColours(DataPalette(), platform::DefaultGraphicsColours(), 256);
  Picture photo;
  std::string fault;
  ASSERT_TRUE(WaitFor([&] { return (fault = FireBandFault(photo = Photograph(window), colours)).empty(); }))
      << "at the start: " << fault;
  EXPECT_EQ(photo.width, 960);  // three whole steps, with room to spare on the 1280x1024 screen
  EXPECT_EQ(photo.height, 720);

  // An extended key and Ctrl+C are taken and change nothing: the fire goes on.
  Keys(window, {"Right", "ctrl+c", "F1", "alt+x"});
  EXPECT_TRUE(PictureChanges(window, 5) && run->Running()) << "the run ended on a key other than Esc";
  EXPECT_EQ(FireBandFault(Photograph(window), colours), "") << "after the keys";

  // Resized, the picture stays 4:3, in whole steps, centred on black.
  X({"xdotool", "windowsize", window, "1000", "600"});
  // (The first photograph at the new size may come before the window has
  // drawn at that size.)
  ASSERT_TRUE(WaitFor([&] {
    photo = Photograph(window);
    fault = FireBandFault(photo, colours);
    return photo.width == 1000 && photo.height == 600 && fault.empty();
  })) << "at 1000x600: "
      << fault;

  EXPECT_EQ(run->Output(), "") << "nothing goes to the terminal while the window is open";
  X({"xdotool", "windowsize", window, "960", "720"});
  Keys(window, {"Escape"});
  // The closing screen stays in the window until a key.
  ASSERT_TRUE(WaitFor([&] {
    photo = Photograph(window);
    fault = ClosingScreenFault(photo);
    return photo.width == 960 && photo.height == 720 && fault.empty();
  })) << "the closing screen: "
      << fault;
  EXPECT_TRUE(run->Running()) << "the window went with the closing screen";
  EXPECT_EQ(Title(window), kEndedTitle);
  PressKeyOnLastScreen(window, "a");
  EXPECT_EQ(run->Wait(), 0);
  const std::string out = run->Output();
  EXPECT_EQ(out, ClosingLines()) << "the closing lines stay in the terminal";
}

// Alt+Enter fills the whole 1280x1024 screen and gives the window its size
// back, with the fire drawn whole each time: granted by a window manager
// as on a desktop, and done by the window itself on a display without one.
class WindowFullScreen : public WindowRun, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowFullScreen, AltEnterFillsTheScreenAndGoesBack) {
  if (GetParam()) StartWindowManager();
  if (HasFatalFailure() || IsSkipped()) return;
  WritePalette(DataPalette());
  auto run = Start("window");
  const std::string window = FindWindow(*run);
  ASSERT_FALSE(window.empty());
  const std::array<Rgb8, 256> colours =
      PaletteColours(DataPalette(), platform::DefaultGraphicsColours(), 256);
  Picture photo;
  std::string fault;
  const PictureRect sizes[] = {{0, 0, 1280, 1024}, {0, 0, 960, 720}};
  for (const PictureRect& size : sizes) {
    Keys(window, {"alt+Return"});
    const bool shown = WaitFor([&] {
      photo = Photograph(window);
      fault = FireBandFault(photo, colours);
      return photo.width == size.width && photo.height == size.height && fault.empty();
    });
    ASSERT_TRUE(shown) << "not " << size.width << "x" << size.height << " with the fire after Alt+Enter but "
                       << photo.width << "x" << photo.height << ": " << fault;
  }
  Keys(window, {"Escape"});
  PressKeyOnLastScreen(window);
  EXPECT_EQ(run->Wait(), 0);
  EXPECT_EQ(run->Output(), ClosingLines()) << "Alt+Enter never reached the demo";
}

// --fullscreen: the window fills the screen from the start, with the fire
// drawn whole, and Alt+Enter gives it its own size.
TEST_P(WindowFullScreen, TheFullscreenOptionStartsFillingTheScreen) {
  if (GetParam()) StartWindowManager();
  if (HasFatalFailure() || IsSkipped()) return;
  WritePalette(DataPalette());
  // The program with the option, as a menu entry or a shell would start it.
  const fs::path program = dir_ / "zor-fullscreen";
  std::ofstream(program) << "#!/bin/sh\nexec '" << ZOR_BINARY << "' --fullscreen\n";
  fs::permissions(program, fs::perms::owner_all);
  std::vector<std::string> env = DisplayEnv();
  env.push_back("ZOR_VIDEO=window");
  env.push_back("ZOR_CAPTURE_DIR=" + dir_.string());
  auto run = std::make_unique<PtyProgram>(OnTerminal(env, dir_, nullptr, program));
  const std::string window = FindWindow(*run);
  ASSERT_FALSE(window.empty());
  const std::array<Rgb8, 256> colours =
      PaletteColours(DataPalette(), platform::DefaultGraphicsColours(), 256);
  Picture photo;
  std::string fault;
  const PictureRect sizes[] = {{0, 0, 1280, 1024}, {0, 0, 960, 720}};
  for (const PictureRect& size : sizes) {
    if (size.width != sizes[0].width) Keys(window, {"alt+Return"});
    const bool shown = WaitFor([&] {
      photo = Photograph(window);
      fault = FireBandFault(photo, colours);
      return photo.width == size.width && photo.height == size.height && fault.empty();
    });
    ASSERT_TRUE(shown) << "not " << size.width << "x" << size.height << " with the fire but " << photo.width
                       << "x" << photo.height << ": " << fault;
  }
  Keys(window, {"Escape"});
  PressKeyOnLastScreen(window);
  EXPECT_EQ(run->Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Managers, WindowFullScreen, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "WithAWindowManager" : "WithoutAWindowManager");
});

// The pointer over the picture is hidden once it has rested, shown again as
// soon as it moves, and hidden at once in full screen.
TEST_F(WindowRun, ThePointerHidesOverThePictureAtRestAndInFullScreen) {
  WritePalette(DataPalette());
  auto run = Start("window");
  const std::string window = FindWindow(*run);
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(X({"xdotool", "mousemove", "--window", window, "480", "360"}).exit_code, 0);
  EXPECT_TRUE(WaitFor([&] { return testing::PointerInvisible(display_); }))
      << "the pointer still shows over the picture after resting (XFixes' cursor image)";
  // A move a little further brings it back.
  ASSERT_EQ(X({"xdotool", "mousemove", "--window", window, "500", "380"}).exit_code, 0);
  EXPECT_TRUE(WaitFor([&] { return !testing::PointerInvisible(display_); }))
      << "the pointer stayed hidden after it moved (XFixes' cursor image)";
  Keys(window, {"alt+Return"});
  EXPECT_TRUE(WaitFor([&] { return testing::PointerInvisible(display_); }))
      << "the pointer shows over the picture in full screen (XFixes' cursor image)";
  Keys(window, {"Escape"});
  PressKeyOnLastScreen(window);
  EXPECT_EQ(run->Wait(), 0);
}

// Pause holds the PC: the title says so and the picture stays as it is,
// a second and more; Pause again and the fire goes on.
TEST_F(WindowRun, PauseHoldsThePictureUntilPauseAgain) {
  WritePalette(DataPalette());
  auto run = Start("window");
  const std::string window = FindWindow(*run);
  ASSERT_FALSE(window.empty());
  const std::string speed = "zor \u2013 70 frames/s \u2013 Esc ends";
  ASSERT_TRUE(WaitFor([&] { return Title(window) == speed; })) << "the title is \"" << Title(window) << "\"";
  Keys(window, {"Pause"});
  ASSERT_TRUE(WaitFor([&] { return Title(window) == "zor \u2013 paused \u2013 Esc ends"; }))
      << "after Pause the title is \"" << Title(window) << "\"";
  // The frame under way as the key came may still be shown: the picture
  // held is the one that has stood for half a second.
  Picture held = Photograph(window);
  auto still_since = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] {
    const auto now = std::chrono::steady_clock::now();
    if (Picture next = Photograph(window); next.rgb != held.rgb) {
      held = std::move(next);
      still_since = now;
    }
    return held.width > 0 && now - still_since >= 500ms;
  })) << "the picture never stood still after Pause";
  // Every photograph for a second and a half is the same picture.
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  int photographs = 0;
  while (std::chrono::steady_clock::now() < until) {
    const Picture now = Photograph(window);
    ASSERT_TRUE(now.rgb == held.rgb) << "the picture changed while paused, photograph " << photographs;
    ++photographs;
  }
  EXPECT_GE(photographs, 2);
  Keys(window, {"Pause"});
  EXPECT_TRUE(WaitFor([&] { return Photograph(window).rgb != held.rgb; }))
      << "the fire did not go on after Pause";
  EXPECT_TRUE(WaitFor([&] { return Title(window) == speed; })) << "the title is \"" << Title(window) << "\"";
  // Esc while paused still ends the run.
  Keys(window, {"Pause"});
  ASSERT_TRUE(WaitFor([&] { return Title(window) == "zor \u2013 paused \u2013 Esc ends"; }));
  Keys(window, {"Escape"});
  PressKeyOnLastScreen(window);
  EXPECT_EQ(run->Wait(), 0);
  EXPECT_EQ(run->Output(), ClosingLines());
}

// The recording key starts a recording, "recording" in the title meanwhile,
// and again finishes it: an APNG in the capture folder of every frame
// between, named as a screenshot is. Ctrl+Shift+F5 here: an X server takes
// Ctrl+Alt with a function key for itself (switching consoles), as Xvfb does.
TEST_F(WindowRun, TheRecordKeyRecordsTheRunBetweenTwoPresses) {
  WritePalette(DataPalette());
  auto run = Start("window");
  const std::string window = FindWindow(*run);
  ASSERT_FALSE(window.empty());
  Keys(window, {"ctrl+shift+F5"});
  ASSERT_TRUE(WaitFor([&] {
    return Title(window) == "zor \u2013 recording \u2013 70 frames/s \u2013 Esc ends";
  })) << "after Ctrl+Shift+F5 the title is \""
      << Title(window) << "\"";
  // Some 140 frames of the run in the recording under way (two seconds at
  // 70 a second).
  ASSERT_TRUE(WaitFor([&] { return testing::FramesRecordedSoFar(run->Pid(), dir_) >= 140; }))
      << testing::FramesRecordedSoFar(run->Pid(), dir_) << " frames recorded";
  Keys(window, {"ctrl+shift+F5"});
  ASSERT_TRUE(WaitFor([&] { return Title(window) == "zor \u2013 70 frames/s \u2013 Esc ends"; }))
      << "after the second Ctrl+Shift+F5 the title is \"" << Title(window) << "\"";
  Keys(window, {"Escape"});
  PressKeyOnLastScreen(window);
  EXPECT_EQ(run->Wait(), 0);
  std::string error;
  const testing::Apng apng = testing::ReadApng((dir_ / "zor-0001.png").string(), &error);
  ASSERT_EQ(error, "") << "no recording in the capture folder";
  std::set<std::vector<uint8_t>> distinct;
  for (const testing::ApngFrame& frame : apng.frames) distinct.insert(frame.pixels);
  EXPECT_GE(distinct.size(), 100u) << "of " << apng.frames.size() << " frames";
  EXPECT_FALSE(fs::exists(dir_ / "zor-0002.png"));
}

// Ctrl+Z in the terminal the window came from (SIGTSTP): the title says the
// run is stopped while it is, and names the speed again once it goes on.
TEST_F(WindowRun, StoppedByCtrlZTheTitleSaysSoAndAfterFgTheSpeed) {
  WritePalette(DataPalette());
  auto run = Start("window");
  const std::string window = FindWindow(*run);
  ASSERT_FALSE(window.empty());
  const std::string speed = "zor \u2013 70 frames/s \u2013 Esc ends";
  ASSERT_TRUE(WaitFor([&] { return Title(window) == speed; })) << "the title is \"" << Title(window) << "\"";
  auto state = [&] {
    std::ifstream status("/proc/" + std::to_string(run->Pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("State:")) return line;
    }
    return std::string();
  };
  ASSERT_EQ(kill(run->Pid(), SIGTSTP), 0);
  EXPECT_TRUE(WaitFor([&] { return state().find("stopped") != std::string::npos; })) << state();
  EXPECT_EQ(Title(window), "zor \u2013 stopped (fg goes on)");
  ASSERT_EQ(kill(run->Pid(), SIGCONT), 0);
  EXPECT_TRUE(WaitFor([&] { return Title(window) == speed; }))
      << "after SIGCONT the title is \"" << Title(window) << "\"";
  Keys(window, {"Escape"});
  PressKeyOnLastScreen(window);
  EXPECT_EQ(run->Wait(), 0);
}

// Where the picture lies in a photograph: the box around everything not
// black, for a palette whose colour 0 is not black.
PictureRect LitBox(const Picture& photo) {
  int left = photo.width, top = photo.height, right = -1, bottom = -1;
  for (int y = 0; y < photo.height; ++y) {
    for (int x = 0; x < photo.width; ++x) {
      const Rgb8 c = photo.At(x, y);
      if (c.r + c.g + c.b < 24) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

// On a full HD screen with a window manager: the picture as large as the
// window allows at 4:3 by default, whole steps with ZOR_SCALE=integer.
TEST_F(WindowRun, PictureFillsTheWindowAtFourToThree) {
  StartXvfb(1920, 1080);
  if (HasFatalFailure()) return;
  StartWindowManager();
  if (HasFatalFailure() || IsSkipped()) return;
  // Colour 0 blue, so that the whole screen shows against the black bars.
  std::string pal = "JASC-PAL\r\n0100\r\n256\r\n0 0 255\r\n";
  for (int i = 1; i < 256; ++i) pal += std::to_string(i) + " " + std::to_string(i / 2) + " 0\r\n";
  WritePalette(pal);
  struct Case {
    int width, height;  // 0: full screen
    PictureRect sharp, integer;
  };
  const Case cases[] = {
      {500, 700, {0, 162, 500, 375}, {90, 230, 320, 240}},
      {1200, 300, {400, 0, 400, 300}, {440, 30, 320, 240}},
      {0, 0, {240, 0, 1440, 1080}, {320, 60, 1280, 960}},
  };
  for (const char* scale : {"", "integer"}) {
    auto run = Start("window", nullptr, scale);
    const std::string window = FindWindow(*run);
    ASSERT_FALSE(window.empty());
    for (const Case& c : cases) {
      const bool full = c.width == 0;
      if (full) {
        Keys(window, {"alt+Return"});
      } else {
        X({"xdotool", "windowsize", window, std::to_string(c.width), std::to_string(c.height)});
      }
      const int width = full ? 1920 : c.width, height = full ? 1080 : c.height;
      const PictureRect want = *scale ? c.integer : c.sharp;
      Picture photo;
      PictureRect got;
      EXPECT_TRUE(WaitFor([&] {
        photo = Photograph(window);
        got = LitBox(photo);
        return photo.width == width && photo.height == height && got == want;
      })) << (*scale ? scale : "sharp")
          << " in " << width << "x" << height << ": a photograph of " << photo.width << "x" << photo.height
          << " with the picture at " << got.x << "," << got.y << " " << got.width << "x" << got.height;
    }
    Keys(window, {"Escape"});
    if (*scale) {
      // A click ends the last screen as a key does.
      EXPECT_TRUE(WaitFor([&] { return Title(window) == kEndedTitle; })) << "the title is " << Title(window);
      X({"xdotool", "mousemove", "--window", window, "100", "100", "click", "1"});
    } else {
      PressKeyOnLastScreen(window);
    }
    EXPECT_EQ(run->Wait(), 0);
  }
}

// Asked to end by a signal while it records: the run ends through its
// normal end, the recording is complete and in place with nothing left
// beside it, and the process ends by the signal.
TEST_F(WindowRun, EndSignalCompletesTheRecordingThenEndsByIt) {
  WritePalette(DataPalette());
  auto run = Start("window", nullptr, "", {"ZOR_RECORD=run.gif"});
  ASSERT_TRUE(run->Started());
  const std::string window = FindWindow(*run);
  ASSERT_FALSE(window.empty());
  // The flames up: many frames recorded.
  ASSERT_TRUE(WaitFor([&] { return HasFire(Photograph(window)); })) << "no fire in the window";
  ASSERT_EQ(kill(run->Pid(), SIGTERM), 0);
  ASSERT_TRUE(run->Wait()) << run->Output();
  EXPECT_EQ(run->EndSignal(), SIGTERM) << run->Output();
  std::string error;
  EXPECT_GE(testing::ReadGif((dir_ / "run.gif").string(), &error).size(), 2u) << error;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find(".run.gif"), std::string::npos) << entry.path();
  }
}

// A shell command line that waits until the terminal it runs in answers a
// query (the primary device attributes) within 100 ms, as a terminal does
// once it is past its own start, then runs `then`. A terminal that has only
// just opened its window may take longer than zor waits for the answers to
// its start-up query (on a loaded machine, well over it), and zor then
// rightly draws in half blocks. Each try's time goes to "answered-ms".
std::string OnceTheTerminalAnswers(const fs::path& dir, const std::string& then) {
  std::ofstream(dir / "answers.sh") << "saved=$(stty -g)\n"
                                       "for try in $(seq 600); do\n"
                                       "  stty raw -echo\n"
                                       "  start=$(date +%s%N)\n"
                                       "  printf '\\033[c'\n"
                                       "  IFS= read -r -d c answer\n"
                                       "  end=$(date +%s%N)\n"
                                       "  stty \"$saved\"\n"
                                       "  ms=$(( (end - start) / 1000000 ))\n"
                                       "  echo $ms >> answered-ms\n"
                                       "  [ $ms -lt 100 ] && exit 0\n"
                                       "  sleep 0.1\n"
                                       "done\n"
                                       "exit 1\n";
  return "cd '" + dir.string() + "' && bash answers.sh && " + then;
}

// What the terminal's answers to those queries took, for a failure's message.
std::string AnswerTimes(const fs::path& dir, const std::string& terminal) {
  std::string times = testing::ReadFile(dir / "answered-ms");
  std::replace(times.begin(), times.end(), '\n', ' ');
  return terminal + " answered the queries before zor's in " + (times.empty() ? "(none) " : times) + "ms";
}

// xterm as Debian starts it (TERM=xterm, no COLORTERM) on a white
// background: asked at the start, it says it keeps a 24-bit colour as set,
// so the half-block fire comes in colours that are not in its 256-colour
// table; and around the picture, in half blocks and in sixel alike, the
// terminal's white is painted over black.
TEST_F(WindowRun, DefaultXtermOnWhiteGetsTrueColourAndBlackAroundThePicture) {
  ZOR_REQUIRE_TOOLS("xterm");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool half_blocks;
  };
  const Case cases[] = {
      {"half blocks", {}, true},
      {"sixel",
       {"-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-xrm", "XTerm*maxGraphicSize: 2000x2000"},
       false},
  };
  WritePalette(DataPalette());
  // xterm's own 256 colours: its first 16, the 6x6x6 cube and the greys.
  std::set<std::array<int, 3>> table = {{0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                                        {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
                                        {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                        {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  const int levels[] = {0, 95, 135, 175, 215, 255};
  for (int r : levels) {
    for (int g : levels) {
      for (int b : levels) table.insert({r, g, b});
    }
  }
  for (int i = 0; i < 24; ++i) table.insert({8 + 10 * i, 8 + 10 * i, 8 + 10 * i});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "exit-code");
    fs::remove(dir_ / "answered-ms");
    const std::string command = OnceTheTerminalAnswers(
        dir_, std::string("unset COLORTERM; ZOR_VIDEO=terminal ") + ZOR_BINARY + "; echo $? > exit-code");
    // Wide, so that the 4:3 picture leaves room on either side.
    std::vector<std::string> args = {"xterm",  "-bg", "white",     "-fg", "black", "-geometry",
                                     "150x35", "-fa", "Monospace", "-fs", "9"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-e", "sh", "-c", command});
    const pid_t terminal =
        SpawnQuiet(args, {"DISPLAY=" + display_, "PATH=/usr/bin:/bin", "HOME=" + dir_.string()});
    ASSERT_GT(terminal, 0);
    struct Stop {
      pid_t pid;
      ~Stop() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    } stop{terminal};
    std::string window;
    ASSERT_TRUE(WaitFor([&] {
      const std::string out = X({"xdotool", "search", "--onlyvisible", "--class", "xterm"}).out;
      window = out.substr(0, out.find('\n'));
      return !window.empty();
    })) << "xterm showed no window";

    // The flames shown, then: no white left inside xterm's border of two
    // pixels, and (in half blocks) flames in colours of their own.
    Picture photo;
    int whites = 0, own_colours = 0;
    EXPECT_TRUE(WaitFor([&] {
      photo = Photograph(window);
      if (photo.width < 100 || photo.height < 100) return false;
      int flames = 0;
      whites = own_colours = 0;
      for (int y = 4; y < photo.height - 4; ++y) {
        for (int x = 4; x < photo.width - 4; ++x) {
          const Rgb8 p = photo.At(x, y);
          flames += p.r > 150 && p.b < 100;
          whites += p.r > 200 && p.g > 200 && p.b > 200;
          own_colours += p.r > 150 && !table.contains({p.r, p.g, p.b});
        }
      }
      return flames > 2000;
    })) << "no fire; "
        << AnswerTimes(dir_, "xterm");
    EXPECT_EQ(whites, 0) << "xterm's white shows around the picture";
    if (c.half_blocks) {
      EXPECT_GT(own_colours, 2000) << "no colours beyond xterm's 256; " << AnswerTimes(dir_, "xterm");
    }
    Keys(window, {"Escape"});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "exit-code"); }))
        << "the run did not end on the Esc sent to xterm's window";
    std::ifstream code(dir_ / "exit-code");
    std::string exit_code;
    code >> exit_code;
    EXPECT_EQ(exit_code, "0");
  }
}

// Terminals that show images, running the terminal host: the fire in its
// pixels, as large as fits at 4:3, each the colour of the pixel under it in
// a frame recorded by the same run (slow, so that the photograph finds its
// frame). xterm as a VT340 draws sixel pixel for pixel; kitty scales its
// images with a filter, so there the middle of each screen pixel counts.
TEST_F(WindowRun, TerminalsThatShowImagesShowTheFireInItsPixels) {
  struct Case {
    const char* name;  // the program, and its windows' class
    std::vector<std::string> args;
    bool middles_only;
    int aspect_slack;               // how far from 4:3 the picture may be, in pixels of 3w - 4h
    int colour_slack;               // how far a channel may be from the palette's colour
    const char* graphics = "auto";  // ZOR_TERMINAL_GRAPHICS
  };
  const Case cases[] = {
      // VT340 colour registers are 16 unless told; a picture this size needs
      // more room than the VT340's own screen.
      {"xterm",
       {"-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-xrm", "XTerm*maxGraphicSize: 2000x2000",
        "-geometry", "100x40", "-fa", "Monospace", "-fs", "9", "-bg", "black", "-fg", "white", "-e"},
       false,
       4,
       2},  // sixel percentages, rounded to nearest
      // The picture covers whole cells: within a cell of 4:3. On this
      // machine kitty reads the pixels from shared memory; told so, it gets
      // them through its input.
      {"kitty",
       {"--config", "NONE", "-o", "initial_window_width=800", "-o", "initial_window_height=600", "-o",
        "remember_window_size=no", "-o", "background=black", "-o", "foreground=white"},
       true,
       4 * 20,
       0},  // 8-bit RGB
      {"kitty",
       {"--config", "NONE", "-o", "initial_window_width=800", "-o", "initial_window_height=600", "-o",
        "remember_window_size=no", "-o", "background=black", "-o", "foreground=white"},
       true,
       4 * 20,
       0,
       "kitty-direct"},
  };
  // Colour 0 blue, so that the picture shows against the terminal's black.
  std::string pal = "JASC-PAL\r\n0100\r\n256\r\n0 0 255\r\n";
  std::istringstream data(DataPalette());
  std::string line;
  for (int skip = 0; skip < 4; ++skip) std::getline(data, line);
  while (std::getline(data, line)) pal += line + "\n";
  WritePalette(pal);

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.graphics);
    if (!OnPath(c.name)) {
      if (InCi()) ADD_FAILURE() << c.name << " is missing (make setup installs it)";
      continue;
    }
    fs::remove(dir_ / "exit-code");
    fs::remove(dir_ / "run.gif");
    fs::remove(dir_ / "answered-ms");
    const std::string command = OnceTheTerminalAnswers(
        dir_, std::string("ZOR_VIDEO=terminal ZOR_FPS=2 ZOR_RECORD=run.gif ZOR_TERMINAL_GRAPHICS=") +
                  c.graphics + " " + ZOR_BINARY + "; echo $? > exit-code");
    std::vector<std::string> args = {c.name};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"sh", "-c", command});
    // A home of its own; OpenGL from the processor, as on a machine without a GPU.
    const pid_t terminal = SpawnQuiet(args, {"DISPLAY=" + display_, "PATH=/usr/bin:/bin",
                                             "HOME=" + dir_.string(), "LIBGL_ALWAYS_SOFTWARE=1"});
    ASSERT_GT(terminal, 0);
    struct Stop {
      pid_t pid;
      ~Stop() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    } stop{terminal};

    std::string window;
    ASSERT_TRUE(WaitFor([&] {
      const std::string out = X({"xdotool", "search", "--onlyvisible", "--class", c.name}).out;
      window = out.substr(0, out.find('\n'));
      return !window.empty();
    })) << c.name
        << " showed no window";
    // Photographs of the flames in the picture, a few pictures apart; then
    // the terminal made larger, and the picture drawn anew at its new size.
    std::vector<Picture> photos;
    std::size_t resized_from = 0;
    for (const bool resized : {false, true}) {
      PictureRect before;
      if (resized) {
        before = LitBox(photos.back());
        resized_from = photos.size();
        ASSERT_EQ(X({"xdotool", "windowsize", window, "1100", "860"}).exit_code, 0);
      }
      for (int i = 0; i < (resized ? 2 : 3); ++i) {
        Picture photo;
        EXPECT_TRUE(WaitFor([&] {
          photo = Photograph(window);
          // Each photograph of another picture than the one before.
          if (!photos.empty() && photos.back().rgb == photo.rgb) return false;
          const PictureRect box = LitBox(photo);
          if (box.width < 640 || (resized && box.width <= before.width)) return false;
          int flames = 0;
          for (int x = box.x; x < box.x + box.width; ++x) {
            const Rgb8 colour = photo.At(x, box.y + box.height * 190 / 200);
            flames += colour.r > 100;
          }
          return flames > box.width / 4;
        })) << "no picture of the fire in "
            << c.name << "'s window" << (resized ? " after the resize" : "") << "; "
            << AnswerTimes(dir_, c.name);
        photos.push_back(photo);
      }
    }
    Keys(window, {"Escape"});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "exit-code"); }))
        << "the run did not end on the Esc sent to " << c.name << "'s window";
    std::ifstream code(dir_ / "exit-code");
    std::string exit_code;
    code >> exit_code;
    EXPECT_EQ(exit_code, "0");
    std::string error;
    const std::vector<testing::GifFrame> frames = testing::ReadGif((dir_ / "run.gif").string(), &error);
    ASSERT_FALSE(frames.empty()) << error;

    int matched = 0, matched_resized = 0, largest = 0;
    std::string fault;
    for (std::size_t p = 0; p < photos.size(); ++p) {
      const Picture& photo = photos[p];
      const PictureRect box = LitBox(photo);
      EXPECT_LE(std::abs(box.width * 3 - box.height * 4), c.aspect_slack) << box.width << "x" << box.height;
      EXPECT_GT(box.width, 640) << "more pixels than the screen has";
      // The photograph's pixels to check, with the screen pixel each shows.
      struct Sample {
        int x, y, sx, sy;
      };
      std::vector<Sample> samples;
      if (c.middles_only) {
        for (int sy = 0; sy < 200; ++sy) {
          for (int sx = 0; sx < 320; ++sx) {
            samples.push_back({(2 * sx + 1) * box.width / 640, (2 * sy + 1) * box.height / 400, sx, sy});
          }
        }
      } else {
        for (int y = 0; y < box.height; ++y) {
          for (int x = 0; x < box.width; ++x) {
            samples.push_back(
                {x, y, (2 * x + 1) * 320 / (2 * box.width), (2 * y + 1) * 200 / (2 * box.height)});
          }
        }
      }
      bool found = false;
      int fewest = -1;
      for (const testing::GifFrame& frame : frames) {
        int wrong = 0, differs = 0;
        std::string first;
        for (const Sample& at : samples) {
          const auto& want = frame.colours[frame.pixels[(at.sy * 2) * 640 + at.sx * 2]];
          const Rgb8 got = photo.At(box.x + at.x, box.y + at.y);
          differs = std::max(
              {differs, std::abs(got.r - want[0]), std::abs(got.g - want[1]), std::abs(got.b - want[2])});
          if (std::abs(got.r - want[0]) > c.colour_slack || std::abs(got.g - want[1]) > c.colour_slack ||
              std::abs(got.b - want[2]) > c.colour_slack) {
            if (wrong++ == 0) {
              first = std::to_string(at.x) + "," + std::to_string(at.y) + " is " + std::to_string(got.r) +
                      " " + std::to_string(got.g) + " " + std::to_string(got.b) + ", not " +
                      std::to_string(want[0]) + " " + std::to_string(want[1]) + " " + std::to_string(want[2]);
            }
          }
        }
        if (fewest < 0 || wrong < fewest) {
          fewest = wrong;
          fault = "in a picture of " + std::to_string(box.width) + "x" + std::to_string(box.height) + " at " +
                  std::to_string(box.x) + "," + std::to_string(box.y) + ", " + std::to_string(wrong) +
                  " of " + std::to_string(samples.size()) +
                  " pixels differ from the nearest frame, the first at " + first;
        }
        if (wrong == 0) {
          found = true;
          largest = std::max(largest, differs);
          break;
        }
      }
      matched += found;
      matched_resized += found && p >= resized_from;
    }
    EXPECT_GE(matched, 3) << "photographs of " << c.name
                          << "'s window that are a recorded frame, pixel for pixel, of " << photos.size()
                          << " (of " << frames.size() << " frames); " << fault << "; "
                          << AnswerTimes(dir_, c.name);
    EXPECT_GE(matched_resized, 1) << "after the resize, of " << photos.size() - resized_from << "; " << fault;
    // The largest difference of a channel from the palette's colour, in the
    // photographs that matched.
    RecordProperty(std::string(c.name) + "_" + c.graphics + "_largest_colour_difference", largest);
    std::printf("%s (%s): largest colour difference %d\n", c.name, c.graphics, largest);
  }
}

// The exit status says how the run in the window ended: 0 for Esc (then a
// key on the last screen), with the palette's colours or with a palette
// whose header the demo ignores; 1 for the report of a missing zor.pal
// (then its key).
TEST_F(WindowRun, ExitStatusTellsHowTheRunEnded) {
  struct Case {
    const char* what;
    std::optional<std::string> palette;  // nothing: no zor.pal
    int status;
  };
  const Case cases[] = {
      {"Esc", DataPalette(), 0},
      {"LF line ends: the header ignored", "JASC-PAL\n0100\n1\n255 0 0\n", 0},
      {"no zor.pal", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "zor.pal");
    if (c.palette) WritePalette(*c.palette);
    auto run = Start("window");
    const std::string window = FindWindow(*run);
    ASSERT_FALSE(window.empty());
    // Esc until the run ends: the first ends the demo or is the report's
    // key, the next the last screen's.
    std::optional<int> status;
    for (int tries = 0; tries < 20 && !status; ++tries) {
      X({"xdotool", "windowfocus", window});
      X({"xdotool", "key", "Escape"});
      status = run->Wait(3s);
    }
    EXPECT_EQ(status, c.status) << run->Output();
  }
}

TEST_F(WindowRun, ClosingTheWindowEndsTheRunAtOnce) {
  WritePalette(DataPalette());
  struct Case {
    const char* name;
    const char* video;       // "": the default, which a display makes the window
    const char* stdin_file;  // null: keys from the window
  };
  const Case cases[] = {
      {"keys from the window", "window", nullptr},
      {"the default host, /dev/zero as its input", "", "/dev/zero"},
  };
  for (const Case& c : cases) {
    auto run = Start(c.video, c.stdin_file);
    const std::string window = FindWindow(*run);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(WaitFor([&] { return HasFire(Photograph(window)); })) << c.name << ": no flames";
    CloseWindow(window);
    EXPECT_EQ(run->Wait(), 0) << c.name;
    EXPECT_EQ(run->Output(), "") << c.name << ": no closing screen";
  }
}

// Installed, and started as a desktop menu starts its entry: the entry's
// program in the entry's folder, standard input /dev/null, no terminal. The
// end of that input is not a key: the fire burns in the palette's colours
// until Esc or the window is closed.
TEST_F(WindowRun, StartedFromTheMenuEntryRunsUntilEscOrTheWindowCloses) {
  const fs::path root = dir_ / "root";
  const testing::ProcessResult install = testing::InstallInto(root);
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  std::map<std::string, std::string> entry =
      testing::ReadDesktopEntry(root.string() + ZOR_PREFIX + "/share/applications/zor.desktop");
  ASSERT_FALSE(entry["Exec"].empty());
  ASSERT_FALSE(entry["Path"].empty());
  const fs::path program = root.string() + entry["Exec"].substr(0, entry["Exec"].find(' '));
  const fs::path folder = root.string() + entry["Path"];
  const std::array<Rgb8, 256> colours =
      PaletteColours(DataPalette(), platform::DefaultGraphicsColours(), 256);

  for (bool by_esc : {true, false}) {
    const char* how = by_esc ? "ended by Esc" : "ended by closing the window";
    std::vector<std::string> env = DisplayEnv();
    env.push_back("ZOR_VIDEO=");
    PtyProgram run(OnTerminal(env, folder, "/dev/null", program, true));
    ASSERT_TRUE(run.Started());
    const std::string window = FindWindow(run);
    ASSERT_FALSE(window.empty()) << how;
    std::string fault;
    ASSERT_TRUE(WaitFor([&] { return (fault = FireBandFault(Photograph(window), colours)).empty(); }))
        << how << ": " << fault;
    EXPECT_TRUE(PictureChanges(window, 5) && run.Running()) << how << ": the end of /dev/null ended the run";
    EXPECT_EQ(FireBandFault(Photograph(window), colours), "") << how << ": still burning";
    if (by_esc) {
      Keys(window, {"Escape"});
      // The closing screen stays for whoever started it, until a key.
      PressKeyOnLastScreen(window);
    } else {
      CloseWindow(window);
    }
    EXPECT_EQ(run.Wait(), 0) << how << ": " << run.Output();
  }
}

TEST_F(WindowRun, CtrlF5SavesTheScreenAsItsColoursAndPixels) {
  WritePalette(DataPalette());
  auto run = Start("window");
  const std::string window = FindWindow(*run);
  ASSERT_FALSE(window.empty());
  const std::array<Rgb8, 256> colours =
      PaletteColours(DataPalette(), platform::DefaultGraphicsColours(), 256);
  // The flames have risen to fill the band.
  ASSERT_TRUE(WaitFor([&] { return FireBandFault(Photograph(window), colours).empty(); })) << "no flames";

  Keys(window, {"ctrl+F5", "ctrl+F5"});
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "zor-0002.png"); })) << "no screenshots";
  for (const char* name : {"zor-0001.png", "zor-0002.png"}) {
    Png png;
    WaitFor([&] { return (png = ReadPng((dir_ / name).string())).error.empty(); });
    ASSERT_EQ(png.error, "") << name;
    ASSERT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE) << name;
    ASSERT_EQ(png.width, 1600);
    ASSERT_EQ(png.height, 1200);
    EXPECT_TRUE(std::equal(png.palette.begin(), png.palette.end(), colours.begin(), colours.end())) << name;
    // Each mode 13h pixel a 5x6 block: black above and below the band
    // (rows 150 and 199 of 200), flames in it.
    int lit = 0;
    for (int y = 0; y < 1200; ++y) {
      for (int x = 0; x < 1600; ++x) {
        const uint8_t p = png.pixels[static_cast<std::size_t>(y * 1600 + x)];
        ASSERT_EQ(p, png.pixels[static_cast<std::size_t>(y / 6 * 6 * 1600 + x / 5 * 5)])
            << name << " at " << x << "," << y;
        if (y < 150 * 6 || y >= 199 * 6) {
          ASSERT_EQ(p, 0) << name << " at " << x << "," << y;
        }
        lit += p != 0;
      }
    }
    EXPECT_GT(lit, 1600 * 49 * 6 / 4) << name;
  }
  // On the closing screen a screenshot's notice has its moment in the
  // title, then the title says again that the window waits for a key.
  Keys(window, {"Escape"});
  EXPECT_TRUE(WaitFor([&] { return Title(window) == kEndedTitle; })) << Title(window);
  Keys(window, {"ctrl+F5"});
  EXPECT_TRUE(WaitFor([&] {
    return Title(window) == "zor \u2013 saved " + (dir_ / "zor-0003.png").string();
  })) << Title(window);
  PressKeyOnLastScreen(window);
  EXPECT_EQ(run->Wait(), 0);
  EXPECT_TRUE(fs::exists(dir_ / "zor-0003.png"));
  EXPECT_FALSE(fs::exists(dir_ / "zor-0004.png"));
}

// A screenshot that cannot be written (a file-size limit of 8 KiB) says why
// in the title and on standard error, every time, with the folder; no
// file is left, and the run goes on to its usual end.
TEST_F(WindowRun, AScreenshotThatCannotBeWrittenSaysWhyAndTheRunGoesOn) {
  WritePalette(DataPalette());
  const std::vector<std::string> before = {"zor.pal"};
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small{8192, saved.rlim_max};
  // The limit for the run alone: it is started with it, and the test's own put back at once.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto run = Start("window");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  const std::string window = FindWindow(*run);
  ASSERT_FALSE(window.empty());
  // Flames in the band: a screenshot of more than the limit.
  const std::array<Rgb8, 256> colours =
      PaletteColours(DataPalette(), platform::DefaultGraphicsColours(), 256);
  ASSERT_TRUE(WaitFor([&] { return FireBandFault(Photograph(window), colours).empty(); })) << "no flames";
  const std::string notice = "screenshot not saved in " + dir_.string() + ": " + std::strerror(EFBIG);
  auto lines = [&] {
    const std::string output = run->Output();
    int count = 0;
    for (std::size_t at = output.find("zor: " + notice); at != std::string::npos;
         at = output.find("zor: " + notice, at + 1)) {
      ++count;
    }
    return count;
  };
  for (int shot = 1; shot <= 2; ++shot) {
    Keys(window, {"ctrl+F5"});
    EXPECT_TRUE(WaitFor([&] { return lines() == shot; })) << "shot " << shot << ": " << run->Output();
    EXPECT_TRUE(WaitFor([&] { return Title(window) == "zor \u2013 " + notice; })) << Title(window);
  }
  Keys(window, {"Escape"});
  PressKeyOnLastScreen(window);
  EXPECT_EQ(run->Wait(), 0) << run->Output();
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  EXPECT_EQ(names, before);
}

// How many fire steps lead from band `from` to band `to` (320 x 49 values
// each), 1 to `most`, or 0 when none does. Rows that the hidden seed row has
// reached since are left out of the comparison.
int StepsBetween(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to, int most) {
  reference::Fire fire;
  std::copy(from.begin(), from.end(), fire.block.begin() + 4);
  for (int steps = 1; steps <= most; ++steps) {
    fire.Step();
    const std::size_t settled = static_cast<std::size_t>(49 - steps) * 320;
    if (std::equal(to.begin(), to.begin() + static_cast<long>(settled), fire.block.begin() + 4)) return steps;
  }
  return 0;
}

// A recording holds every frame the PC drew, whatever the window managed to
// show: 300 keys from a file (the last Esc) make 300 fire frames, each the
// fire one step after the one before and each 1/70 s long, then the
// closing screen.
TEST_F(WindowRun, AnApngRecordingHoldsEveryStepAtSeventyASecond) {
  // Colours that stay apart, so that each shown colour gives the fire's value.
  const std::string pal = testing::DistinctPalette();
  WritePalette(pal);
  std::map<std::array<uint8_t, 3>, uint8_t> value_of;
  const std::vector<std::array<uint8_t, 3>> colours = testing::ColoursOf(pal);
  for (int v = 0; v < 256; ++v) value_of[colours[static_cast<std::size_t>(v)]] = static_cast<uint8_t>(v);
  ASSERT_EQ(value_of.size(), 256u);
  const fs::path keys = dir_ / "keys";
  std::ofstream(keys) << std::string(299, 'a') << '\x1b';
  const fs::path target = dir_ / "run.png";
  auto run = Start("window", keys.c_str(), "", {"ZOR_RECORD=" + target.string()});
  EXPECT_EQ(run->Wait(), 0) << run->Output();
  std::string error;
  const testing::Apng apng = testing::ReadApng(target.string(), &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(apng.frames.size(), 301u);
  // The band's values: screen rows 150..198, each pixel doubled both ways.
  auto band = [&](const testing::ApngFrame& f) {
    std::vector<uint8_t> values(320 * 49);
    for (int y = 0; y < 49; ++y)
      for (int x = 0; x < 320; ++x)
        values[y * 320 + x] = value_of.at(f.Shown(static_cast<std::size_t>((300 + 2 * y) * 640 + 2 * x)));
    return values;
  };
  for (std::size_t n = 0; n < 300; ++n) {
    ASSERT_EQ(apng.frames[n].delay_num * 70, apng.frames[n].delay_den) << "frame " << n;
    if (n > 0) {
      ASSERT_EQ(StepsBetween(band(apng.frames[n - 1]), band(apng.frames[n]), 1), 1) << "frame " << n;
    }
  }
}

// The speed keys step the PC's speed, which the title shows, and reach the
// demo no more than the other keys: the run goes on and Esc still ends it.
// At 2 frames a second every picture the window shows (saved with Ctrl+F5)
// is the one before it, or the fire some whole steps on.
TEST_F(WindowRun, SpeedKeysStepTheSpeedAndEveryPictureIsWholeFireSteps) {
  WritePalette(DataPalette());
  auto run = Start("window");
  const std::string window = FindWindow(*run);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitFor([&] { return Title(window) == "zor \u2013 70 frames/s \u2013 Esc ends"; }))
      << Title(window);
  const std::array<Rgb8, 256> colours =
      PaletteColours(DataPalette(), platform::DefaultGraphicsColours(), 256);
  ASSERT_TRUE(WaitFor([&] { return FireBandFault(Photograph(window), colours).empty(); })) << "no flames";

  const struct {
    std::vector<std::string> keys;
    const char* title;
  } steps[] = {
      {{"ctrl+F12"}, "zor \u2013 140 frames/s \u2013 Esc ends"},
      {{"ctrl+F11", "ctrl+F11"}, "zor \u2013 35 frames/s \u2013 Esc ends"},
      {{"ctrl+F11", "ctrl+F11", "ctrl+F11", "ctrl+F11"}, "zor \u2013 2 frames/s \u2013 Esc ends"},
  };
  for (const auto& step : steps) {
    Keys(window, step.keys);
    EXPECT_TRUE(WaitFor([&] { return Title(window) == step.title; }))
        << "after " << step.keys.size() << " keys: \"" << Title(window) << "\", not \"" << step.title << "\"";
  }
  EXPECT_TRUE(PictureChanges(window, 2) && run->Running()) << "a speed key ended the run";

  // Ten pictures at least 100 ms apart: more than a frame's time in all.
  constexpr int kShots = 10;
  X({"xdotool", "windowfocus", window});
  X({"xdotool", "key", "--delay", "100", "--repeat", std::to_string(kShots), "ctrl+F5"});
  std::vector<std::vector<uint8_t>> bands;
  for (int shot = 1; shot <= kShots; ++shot) {
    char name[32];
    std::snprintf(name, sizeof name, "zor-%04d.png", shot);
    Png png;
    WaitFor([&] { return (png = ReadPng((dir_ / name).string())).error.empty(); });
    ASSERT_EQ(png.error, "") << name;
    ASSERT_EQ(png.width, 1600);
    // The band's values: screen rows 150..198, each pixel a 5x6 block.
    std::vector<uint8_t> band(320 * 49);
    for (int y = 0; y < 49; ++y) {
      for (int x = 0; x < 320; ++x)
        band[y * 320 + x] = png.pixels[static_cast<std::size_t>((150 + y) * 6 * 1600 + 5 * x)];
    }
    bands.push_back(std::move(band));
  }
  int changes = 0;
  for (int shot = 1; shot < kShots; ++shot) {
    if (bands[shot] == bands[shot - 1]) continue;
    ++changes;
    EXPECT_NE(StepsBetween(bands[shot - 1], bands[shot], 4), 0)
        << "picture " << shot + 1 << " is not the fire of picture " << shot << " a few steps on";
  }
  EXPECT_GE(changes, 1) << "the fire stood still";

  Keys(window, {"Escape"});
  PressKeyOnLastScreen(window);
  EXPECT_EQ(run->Wait(), 0);
  EXPECT_EQ(run->Output(), ClosingLines());
}

// A fatal report waits for a key over a still screen, so the screenshot and
// a photograph of the window show the same moment, pixel for pixel.
TEST_F(WindowRun, ScreenshotOfTheReportMatchesTheWindow) {
  const std::string header = "JASC-PAL\r\n0100\r\n256\r\n";
  std::string first_200;  // the data palette's darkest entries: colour 15 barely shows
  {
    std::istringstream in(DataPalette());
    std::string line;
    for (int i = 0; i < 3; ++i) std::getline(in, line);
    for (int i = 0; i < 200 && std::getline(in, line); ++i) first_200 += line + "\n";
  }
  struct Case {
    const char* name;
    std::string pal;  // ends early: "Input past end of file"
    int entries;
    bool text_white;  // the window draws colour 15 text in white
    const char* scale;
    int width, height;  // the window's size
  };
  const Case cases[] = {
      {"default colours", header + "0 0 0\r\n255 0 0\r\n0 255 0\r\n", 3, false, "integer", 960, 720},
      {"a dark colour 15", header + first_200, 200, true, "integer", 960, 720},
      {"a dark colour 15, sharp, between black bars", header + first_200, 200, true, "", 1000, 600},
  };
  // A home of its own with a pictures folder, as a desktop has it.
  const fs::path pictures = dir_ / "home" / "Pictures";
  fs::create_directories(pictures);
  for (const Case& c : cases) {
    fs::remove(pictures / "zor-0001.png");
    WritePalette(c.pal);
    // Whole steps: each screen pixel a block of one colour in the window.
    auto run = Start("window", nullptr, c.scale,
                     {"HOME=" + (dir_ / "home").string(), "XDG_CONFIG_HOME=", "ZOR_CAPTURE_DIR="});
    const std::string window = FindWindow(*run);
    ASSERT_FALSE(window.empty());
    if (c.width != 960 || c.height != 720) {
      X({"xdotool", "windowsize", window, std::to_string(c.width), std::to_string(c.height)});
    }
    Keys(window, {"ctrl+F5"});
    Png png;
    ASSERT_TRUE(WaitFor([&] { return (png = ReadPng((pictures / "zor-0001.png").string())).error.empty(); }))
        << c.name << ": no screenshot";
    EXPECT_TRUE(WaitFor([&] { return Title(window) == "zor \u2013 saved ~/Pictures/zor-0001.png"; }))
        << "the title is \"" << Title(window) << "\"";
    ASSERT_EQ(png.width, 1600);
    ASSERT_EQ(png.height, 1200);
    const std::array<Rgb8, 256> colours =
        PaletteColours(c.pal, platform::DefaultGraphicsColours(), c.entries);
    EXPECT_TRUE(std::equal(png.palette.begin(), png.palette.end(), colours.begin(), colours.end())) << c.name;
    const int text_pixels = static_cast<int>(std::count(png.pixels.begin(), png.pixels.end(), 15));
    EXPECT_GT(text_pixels, 4 * 200 * 15 / 2) << c.name << ": the report and the prompt";

    // The screen as the window draws it: the screenshot's pixel for each
    // frame pixel, the text white where it barely shows.
    std::vector<uint32_t> xrgb(Frame::kWidth * Frame::kHeight);
    for (int y = 0; y < Frame::kHeight; ++y) {
      for (int x = 0; x < Frame::kWidth; ++x) {
        // The screenshot's block for it: 2.5 columns across, 3 rows down.
        const uint8_t index = png.pixels[static_cast<std::size_t>((3 * y + 1) * 1600 + (5 * x + 2) / 2)];
        xrgb[static_cast<std::size_t>(y) * Frame::kWidth + x] =
            index == 15 && c.text_white ? 0xFFFFFFFFu : Xrgb(png.palette[index]);
      }
    }
    // With sharp scaling, every pixel of the window is the scaler's picture
    // of that screen, or black around it.
    const auto sharp_fault = [&](const Picture& photo) -> std::string {
      const PictureRect place = ExpectedPlace(photo.width, photo.height);
      host::SharpScaler scaler;
      scaler.Resize(place.width, place.height);
      int first = 0, last = 0;
      scaler.Scale(xrgb.data(), &first, &last);
      for (int y = 0; y < photo.height; ++y) {
        for (int x = 0; x < photo.width; ++x) {
          const bool inside =
              x >= place.x && x < place.x + place.width && y >= place.y && y < place.y + place.height;
          const uint32_t p =
              inside ? scaler.Pixels()[static_cast<std::size_t>(y - place.y) * place.width + x - place.x] : 0;
          const Rgb8 want{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                          static_cast<uint8_t>(p)};
          const Rgb8 got = photo.At(x, y);
          if (!(got == want)) {
            return "window pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                   std::to_string(got.r) + "," + std::to_string(got.g) + "," + std::to_string(got.b) +
                   ", not " + std::to_string(want.r) + "," + std::to_string(want.g) + "," +
                   std::to_string(want.b);
          }
        }
      }
      return "";
    };

    // The window may show the report a moment after the screenshot is taken.
    std::string fault;
    const auto matches = [&] {
      const Picture photo = Photograph(window);
      if (photo.width != c.width || photo.height != c.height) {
        fault = "a photograph of " + std::to_string(photo.width) + "x" + std::to_string(photo.height);
        return false;
      }
      if (*c.scale == '\0') return (fault = sharp_fault(photo)).empty();
      const PictureRect place = ExpectedPlace(photo.width, photo.height, true);
      for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 640; ++x) {
          // The middle of the window pixels this screen pixel became.
          const int wx = place.x + (2 * x + 1) * place.width / 1280;
          const int wy = place.y + (2 * y + 1) * place.height / 800;
          // The screenshot's block for it: 2.5 columns across, 3 rows down.
          const uint8_t index = png.pixels[static_cast<std::size_t>((3 * y + 1) * 1600 + (5 * x + 2) / 2)];
          const Rgb8 want = index == 15 && c.text_white ? Rgb8{255, 255, 255} : png.palette[index];
          const Rgb8 got = photo.At(wx, wy);
          if (!(got == want)) {
            fault = "screen pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                    std::to_string(got.r) + "," + std::to_string(got.g) + "," + std::to_string(got.b) +
                    ", not " + std::to_string(want.r) + "," + std::to_string(want.g) + "," +
                    std::to_string(want.b);
            return false;
          }
        }
      }
      return true;
    };
    EXPECT_TRUE(WaitFor(matches)) << c.name << ": " << fault;
    EXPECT_EQ(run->Output(), "") << c.name << ": nothing in the terminal while the window is open";
    // The report's key ends the run: no second wait.
    Keys(window, {"space"});
    EXPECT_EQ(run->Wait(), 1) << c.name;
    // The report, as the screen shows it, also reaches the terminal, and
    // then the line that says where the file ended.
    const std::string out = run->Output();
    EXPECT_TRUE(
        std::regex_match(out, std::regex("\r\nInput past end of file in module ZOR {6}at address "
                                         "1C5A:[0-9A-F]{4}\r\n\r\nHit any key to return to system\r\n"
                                         "zor: zor\\.pal line " +
                                         std::to_string(c.entries + 4) + ": the file ends where entry " +
                                         std::to_string(c.entries + 1) + " of 256 should be\r\n")))
        << c.name << ": " << out;
  }
}

// Without a display the window host has no graphics mode: the report for
// error 5 at once, on standard output, exit status 1. And where no display
// answers, the window is not the default.
// The display going away mid-run (its server ended, or the window's client
// killed) ends the run as closing the window does: one line that says so,
// exit 0, and the recording complete.
TEST_F(WindowRun, LostDisplayEndsTheRunWithTheRecordingComplete) {
  WritePalette(DataPalette());
  struct Case {
    const char* name;
    bool end_server;  // else the window's client is killed
  };
  for (const Case& c : {Case{"the server ends", true}, Case{"the window is killed", false}}) {
    SCOPED_TRACE(c.name);
    if (xvfb_ < 0) StartXvfb(1280, 1024);
    std::vector<std::string> env = DisplayEnv();
    env.insert(env.end(), {"ZOR_VIDEO=window", "ZOR_SCALE=", "ZOR_RECORD=" + (dir_ / "run.gif").string()});
    PtyProgram run(OnTerminal(env, dir_));
    const std::string window = FindWindow(run);
    ASSERT_FALSE(window.empty());
    // The flames fill the band: some fifty frames in, so the recording has
    // more than the first picture to finish.
    const std::array<Rgb8, 256> colours =
        PaletteColours(DataPalette(), platform::DefaultGraphicsColours(), 256);
    ASSERT_TRUE(WaitFor([&] { return FireBandFault(Photograph(window), colours).empty(); }));
    if (c.end_server) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
      xvfb_ = -1;
    } else {
      ASSERT_EQ(X({"xdotool", "windowkill", window}).exit_code, 0);
    }
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_EQ(run.Output(), "zor: the display went away\r\n");
    std::string error;
    const std::vector<testing::GifFrame> frames = testing::ReadGif((dir_ / "run.gif").string(), &error);
    EXPECT_GE(frames.size(), 2u) << error;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"run.gif", "zor.pal"})) << "no unfinished file left";
    fs::remove(dir_ / "run.gif");
  }
}

// What weston's protocol log (its "proto" scope) tells of zor's client, read
// as the log grows: whether its surface holds the keyboard (the last
// keyboard event weston sent it was an enter) and which keys it was sent.
class WestonKeyboard {
 public:
  explicit WestonKeyboard(fs::path log) : log_(std::move(log)) {}

  bool Held() {
    Read();
    return held_;
  }
  // What weston's log told of zor's keyboard, for a failure's message.
  std::string Seen() {
    Read();
    if (client_.empty()) return "zor's client never named itself";
    return "keyboard events to zor:" + (seen_.empty() ? std::string(" none") : seen_);
  }
  // Whether weston has sent zor's surface a press of this key (an evdev
  // code: 1 is Esc, 57 the space bar).
  bool Pressed(int key) {
    Read();
    return std::find(pressed_.begin(), pressed_.end(), key) != pressed_.end();
  }
  // The pictures zor has handed weston so far (its surfaces' commits).
  int Commits() {
    Read();
    return commits_;
  }

 private:
  void Read() {
    std::ifstream in(log_);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string line;
    while (std::getline(in, line) && !in.eof()) {
      offset_ += line.size() + 1;
      // "... client 0x55d0 rq xdg_toplevel@37.set_app_id("zor")"
      const std::size_t at = line.find(" client ");
      if (at == std::string::npos) continue;
      const std::size_t end = line.find(' ', at + 8);
      const std::string client = line.substr(at + 8, end - at - 8);
      if (client_.empty()) {
        if (line.find(".set_app_id(\"zor\")") != std::string::npos) client_ = client;
        continue;
      }
      if (client != client_) continue;
      if (line.find(" rq wl_surface@") != std::string::npos && line.find(".commit()") != std::string::npos)
        ++commits_;
      if (line.find(" ev wl_keyboard@") == std::string::npos) continue;
      if (line.find(".enter(") != std::string::npos) {
        held_ = true;
        seen_ += " enter";
      }
      if (line.find(".leave(") != std::string::npos) {
        held_ = false;
        seen_ += " leave";
      }
      // key(serial, time, key, state): state 1 is a press.
      const std::size_t key = line.find(".key(");
      if (key != std::string::npos) {
        std::vector<long> fields;
        std::stringstream args(line.substr(key + 5));
        for (std::string field; std::getline(args, field, ',');) fields.push_back(std::atol(field.c_str()));
        if (fields.size() == 4 && fields[3] == 1) pressed_.push_back(static_cast<int>(fields[2]));
      }
    }
  }

  fs::path log_;
  std::size_t offset_ = 0;
  std::string client_;
  bool held_ = false;
  int commits_ = 0;
  std::vector<int> pressed_;
  std::string seen_;
};

// Under Wayland: weston as the compositor, in a window of its own on the
// Xvfb (its own runtime folder and socket), and zor with no X display named.
// The flames show in zor's window, Esc brings the closing screen, a key ends
// the run with status 0; a compositor that goes away ends the run as a lost
// X server does: one line, the recording complete, status 0.
TEST_F(WindowRun, UnderWaylandShowsTheFireAndEndsAsUnderX) {
  ZOR_REQUIRE_TOOLS("weston");
  WritePalette(DataPalette());
  const std::array<Rgb8, 256> colours =
      PaletteColours(DataPalette(), platform::DefaultGraphicsColours(), 256);
  std::set<std::array<uint8_t, 3>> fire_colours;
  for (int i = 1; i < 256; ++i) {
    // The palette's reds and yellows: nothing else on weston's desktop has them.
    if (colours[i].r > 150 && colours[i].b < 60 && colours[i].g < colours[i].r)
      fire_colours.insert({colours[i].r, colours[i].g, colours[i].b});
  }
  ASSERT_GT(fire_colours.size(), 20u);
  struct Case {
    const char* name;
    bool lose_compositor;
  };
  for (const Case& c : {Case{"Esc, then a key", false}, Case{"the compositor goes away", true}}) {
    SCOPED_TRACE(c.name);
    std::string runtime_template = (dir_ / "runtime-XXXXXX").string();
    ASSERT_NE(mkdtemp(runtime_template.data()), nullptr);  // 0700, as Wayland wants it
    const std::string runtime = runtime_template;
    std::vector<std::string> weston_env = {"DISPLAY=" + display_, "XDG_RUNTIME_DIR=" + runtime,
                                           "HOME=" + dir_.string(), "PATH=/usr/bin:/bin"};
    // A desktop with nothing on it but zor's window: no panel, no launchers
    // to open other programs, no lock screen. weston gives the keyboard to
    // the window it maps, and its log of the protocol tells when it has.
    std::ofstream(dir_ / "weston.ini")
        << "[core]\nidle-time=0\n\n[shell]\npanel-position=none\nlocking=false\n";
    std::error_code ignored;
    fs::remove(dir_ / "weston.log", ignored);
    std::vector<std::string> weston_args = {"weston",
                                            "--backend=x11-backend.so",
                                            "--socket=zor-test",
                                            "--width=1024",
                                            "--height=768",
                                            "--config=" + (dir_ / "weston.ini").string(),
                                            "--logger-scopes=log,proto",
                                            "--log=" + (dir_ / "weston.log").string()};
    pid_t weston = SpawnQuiet(weston_args, weston_env);
    ASSERT_GT(weston, 0);
    struct Stop {
      pid_t* pid;
      ~Stop() {
        if (*pid > 0) {
          kill(*pid, SIGTERM);
          waitpid(*pid, nullptr, 0);
        }
      }
    } stop{&weston};
    ASSERT_TRUE(WaitFor([&] { return fs::exists(fs::path(runtime) / "zor-test"); }))
        << "weston never made its Wayland socket";
    // weston's output: the one window on the Xvfb that shows the desktop.
    std::string output;
    ASSERT_TRUE(WaitFor([&] {
      const std::string out = X({"xdotool", "search", "--class", "Weston Compositor"}).out;
      output = out.substr(0, out.find('\n'));
      return !output.empty();
    })) << "no weston window; weston said: "
        << [&] {
             std::stringstream log;
             log << std::ifstream(dir_ / "weston.log").rdbuf();
             return log.str();
           }();
    // weston takes X key events while its output window has the X focus;
    // given before zor's window is mapped, it stays (each key sent after
    // asks for it again, which changes nothing), so that weston's keyboard
    // is not taken from zor's surface and given back as the focus moves.
    ASSERT_EQ(X({"xdotool", "windowfocus", "--sync", output}).exit_code, 0)
        << "Xvfb never gave weston's window the focus";

    std::vector<std::string> env = {"DISPLAY=",
                                    "WAYLAND_DISPLAY=zor-test",
                                    "XDG_RUNTIME_DIR=" + runtime,
                                    "SDL_VIDEODRIVER=",
                                    "ZOR_VIDEO=window",
                                    "ZOR_SCALE=",
                                    "ZOR_RECORD=" + (dir_ / "run.gif").string()};
    // SDL 2.26's Wayland back end leaves libdecor's frame of the window
    // allocated at the end: in a sanitizer build the leak check would count
    // the library's, not ours (the same window under X has none).
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
      env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
    PtyProgram run(OnTerminal(env, dir_));
    ASSERT_TRUE(run.Started());
    // The flames: palette reds and yellows in a band across zor's picture,
    // whose box they give (the band spans the picture's width).
    PictureRect fire;
    const auto flames = [&](const Picture& photo, PictureRect* box = nullptr) {
      int lit = 0, left = photo.width, right = -1, bottom = -1;
      for (int y = 0; y < photo.height; ++y) {
        for (int x = 0; x < photo.width; ++x) {
          const Rgb8 p = photo.At(x, y);
          if (!fire_colours.count({p.r, p.g, p.b})) continue;
          ++lit;
          left = std::min(left, x);
          right = std::max(right, x);
          bottom = std::max(bottom, y);
        }
      }
      if (box != nullptr) *box = {left, bottom, right - left + 1, 0};
      return lit;
    };
    ASSERT_TRUE(WaitFor([&] { return flames(Photograph(output), &fire) > 20000; }))
        << "no flames in zor's window; the program said: " << run.Output();
    EXPECT_GT(fire.width, 400) << "a band across the picture";
    if (c.lose_compositor) {
      kill(weston, SIGKILL);
      waitpid(weston, nullptr, 0);
      weston = -1;
      EXPECT_EQ(run.Wait(), 0);
      EXPECT_EQ(run.Output(), "zor: the display went away\r\n");
      std::string error;
      const std::vector<testing::GifFrame> frames = testing::ReadGif((dir_ / "run.gif").string(), &error);
      EXPECT_GE(frames.size(), 2u) << error;
    } else {
      // The closing screen: no flames; light grey text in the picture's top
      // rows, above where the band was (its bottom is the picture's).
      const int top = fire.y - fire.width * 3 / 4;
      const auto closing_text = [&](const Picture& photo) {
        int text = 0;
        for (int y = std::max(0, top); y < top + fire.width / 8; ++y) {
          for (int x = fire.x; x < fire.x + fire.width / 2; ++x) {
            const Rgb8 p = photo.At(x, y);
            text += p.r > 120 && p.r == p.g && p.g == p.b;
          }
        }
        return text;
      };
      Picture photo;
      const auto closed = [&] {
        photo = Photograph(output);
        return flames(photo) == 0 && closing_text(photo) > 300;
      };
      // weston passes the keys on to the surface that holds its keyboard:
      // zor's, from when weston maps it.
      WestonKeyboard keyboard(dir_ / "weston.log");
      ASSERT_TRUE(WaitFor([&] { return keyboard.Held(); }))
          << "weston never gave zor's surface the keyboard (" << keyboard.Seen() << "; the X focus is on " <<
          [&] {
            const std::string focus = X({"xdotool", "getwindowfocus"}).out;
            return focus.substr(0, focus.find('\n'));
          }()
          << ", weston's window is " << output << ")";
      Keys(output, {"Escape"});
      ASSERT_TRUE(WaitFor([&] { return keyboard.Pressed(1); }))
          << "weston never passed the Esc sent to its window on to zor's surface";
      EXPECT_TRUE(WaitFor(closed)) << "no closing screen: " << flames(photo) << " flame pixels, "
                                   << closing_text(photo) << " of text";
      // Still there after more pictures, until a key.
      const int shown = keyboard.Commits();
      EXPECT_TRUE(WaitFor([&] { return keyboard.Commits() >= shown + 20 || !run.Running(); }))
          << "weston was handed " << keyboard.Commits() - shown
          << " pictures of zor's after its closing screen";
      EXPECT_TRUE(run.Running()) << "the closing screen waits for a key";
      Keys(output, {"space"});
      EXPECT_TRUE(WaitFor([&] { return keyboard.Pressed(57); }))
          << "weston never passed the space sent to its window on to zor's surface";
      const std::optional<int> status = run.Wait();
      EXPECT_EQ(status, 0) << run.Output();
      EXPECT_NE(run.Output().find(ClosingLines()), std::string::npos) << run.Output();
    }
    fs::remove(dir_ / "run.gif");
  }
}

// A display that answers but refuses the client (no authority for it): one
// line that says why, and the run goes on as without a window: with the
// host left to choose, on the next one (none here, so the missing palette
// is reported); asked for the window, with the report that there is none.
TEST_F(WindowRun, DisplayThatRefusesTheClientIsOneLine) {
  const fs::path authority = dir_ / "authority";
  {
    // One entry for any display: family FamilyWild, no address or number,
    // an MIT-MAGIC-COOKIE-1 of 16 bytes.
    std::ofstream out(authority, std::ios::binary);
    auto field = [&](const std::string& bytes) {
      out.put(static_cast<char>(bytes.size() >> 8)).put(static_cast<char>(bytes.size() & 0xFF)) << bytes;
    };
    out.put('\xFF').put('\xFF');
    field("");
    field("");
    field("MIT-MAGIC-COOKIE-1");
    field(std::string("zor-test-cookie!", 16));
  }
  StartXvfb(640, 480, authority.string());
  struct Case {
    const char* video;
    std::string out;
    int lines;  // on standard error: the window's, and the missing palette's
  };
  const Case cases[] = {
      {"", "\r\nFile not found in module ZOR      at address 1C5A:0027\r\n", 2},
      {"window", "\r\nIllegal function call in module ZOR      at address 1A37:0012\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.video ? c.video : "the default host");
    // In a session of its own: no terminal to fall back on.
    std::vector<std::string> argv = {"setsid",          "-w", "env",        "-u", "WAYLAND_DISPLAY", "-u",
                                     "SDL_VIDEODRIVER", "-u", "ZOR_RECORD", "-u", "ZOR_VIDEO"};
    argv.insert(argv.end(), {"DISPLAY=" + display_, "XAUTHORITY=/dev/null",
                             std::string("ZOR_VIDEO=") + c.video, ZOR_BINARY});
    const testing::ProcessResult r = testing::RunProgram(argv, {}, dir_.string(), "\x1b");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.lines) << r.err;
    EXPECT_EQ(r.err.rfind("zor: no window: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Authorization required"), std::string::npos) << "the server's reason: " << r.err;
  }
}

// Where no display answers, a window asked for ends as without a display:
// one line that says why, the report for error 5, status 1; never a run on
// SDL's offscreen or dummy drivers, which would show nothing until a
// signal (a watchdog ends such a run). Left to choose, the host is the next
// one (keys from standard input here, no palette file: its report).
TEST(WindowWithoutDisplay, ReportsIllegalFunctionCallOrIsNotTheDefault) {
  fs::path dir = fs::temp_directory_path() / ("zor-window-nodisplay-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path where = fs::canonical(dir);
  const std::string illegal = "\r\nIllegal function call in module ZOR      at address 1A37:0012\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::string out;
    std::string err;  // the line's opening; the whole line when it ends in \n
  };
  const Case cases[] = {
      {"nothing named", {"ZOR_VIDEO=window"}, illegal, "zor: no window: no display"},
      {"a Wayland name nobody serves",
       {"ZOR_VIDEO=window", "WAYLAND_DISPLAY=zor-no-such-compositor", "XDG_RUNTIME_DIR=" + where.string()},
       illegal,
       "zor: no window: "},
      {"an X display nobody serves", {"ZOR_VIDEO=window", "DISPLAY=:999"}, illegal, "zor: no window: "},
      {"both, the host left to choose",
       {"DISPLAY=:999", "WAYLAND_DISPLAY=zor-no-such-compositor", "XDG_RUNTIME_DIR=" + where.string()},
       "\r\nFile not found in module ZOR      at address 1C5A:0027\r\n",
       "zor: there is no zor.pal in " + where.string() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {
        "timeout",         "-s", "KILL",     "20", "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
        "SDL_VIDEODRIVER", "-u", "ZOR_VIDEO"};
    argv.insert(argv.end(), c.env.begin(), c.env.end());
    argv.push_back(ZOR_BINARY);
    const testing::ProcessResult r = testing::RunProgram(argv, {}, dir.string(), "\x1b");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (c.err.ends_with('\n')) {
      EXPECT_EQ(r.err, c.err);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zor
