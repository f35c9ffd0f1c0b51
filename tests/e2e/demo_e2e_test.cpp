// Whole runs of build/zor without a display: keys on standard input, the
// clock held by faketime, the report on standard output, and the recorded
// frames against the fire rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/font/font.h"
#include "platform/vga.h"
#include "tests/e2e/apng_frames.h"
#include "tests/e2e/fire_frames.h"
#include "tests/e2e/gif_frames.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/process.h"
#include "tests/e2e/pty.h"
#include "tests/support/fire_reference.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using testing::ColoursOf;
using testing::ExpectFireColours;
using testing::GifFrame;
using testing::ProcessResult;
using testing::Widen;

constexpr char kOneAm[] = "2026-01-01 01:00:00";
// A palette of no entries: the default colours, and nothing to say about it.
constexpr char kNoEntries[] = "JASC-PAL\r\n0100\r\n0\r\n";

using testing::WaitFor;

class DemoRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zor-e2e-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WritePalette(const std::string& bytes) { std::ofstream(dir_ / "zor.pal", std::ios::binary) << bytes; }

  // Runs the demo in the test's directory with the clock held at `clock`.
  // With `close_stdin` the demo starts with descriptor 0 closed, and runs on
  // the real clock (the clock holder would take that descriptor itself).
  ProcessResult Run(const std::string& input, std::vector<std::string> env = {}, bool close_stdin = false) {
    env.push_back("ZOR_VIDEO=none");
    env.push_back("TZ=UTC");
    env.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
    std::vector<std::string> argv = {"faketime", "-f", kOneAm, ZOR_BINARY};
    if (close_stdin) argv = {ZOR_BINARY};
    return testing::RunProgram(argv, env, dir_.string(), input, close_stdin);
  }

  std::vector<GifFrame> Recording() {
    std::string error;
    std::vector<GifFrame> frames = testing::ReadGif((dir_ / "run.gif").string(), &error);
    EXPECT_EQ(error, "");
    return frames;
  }

  std::string RecordTo() const { return "ZOR_RECORD=" + (dir_ / "run.gif").string(); }

  // A run of 1000 frames at 70 a second (a key for each, from a file in the
  // test's folder, removed again) recording to `target`, sent `signal` once
  // `frames` frames are in the file it is making; its wait status.
  std::optional<int> RunUntilRecorded(const fs::path& target, std::size_t frames, int signal) {
    std::ofstream(dir_ / "keys") << std::string(1000, 'a');
    testing::PtyOptions options;
    options.argv = {ZOR_BINARY};
    options.cwd = dir_;
    options.env = {"ZOR_VIDEO=none", "ZOR_FPS=70", "ZOR_RECORD=" + target.string()};
    options.stdin_file = (dir_ / "keys").string();
    options.detached = true;
    testing::PtyProgram run(options);
    EXPECT_TRUE(WaitFor([&] { return testing::FramesRecordedSoFar(run.Pid(), dir_) >= frames; }))
        << "no recording under way";
    // The keys' file goes before the run ends: the folder then holds what
    // the run leaves alone.
    fs::remove(dir_ / "keys");
    kill(run.Pid(), signal);
    return run.WaitStatus();
  }

  fs::path dir_;
};

using testing::ReadFile;

// The names in the test's directory, sorted: a recording leaves nothing of
// its own behind but its target.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(DemoRun, RecordsTheFireExactlyForTheSeedOfOneOClock) {
  std::string pal = ReadFile(std::string(ZOR_DATA) + "/zor.pal");
  WritePalette(pal);
  ProcessResult r = Run("ab\x1b", {RecordTo()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::vector<GifFrame> frames = Recording();
  ASSERT_EQ(frames.size(), 4u);

  reference::Fire fire;
  fire.Seed(testing::SeedOfOneOClock());
  fire.block[0] = 0x00;
  fire.block[1] = 0x0A;
  fire.block[2] = 49;
  std::vector<std::array<uint8_t, 3>> colours = ColoursOf(pal);
  for (int n = 0; n < 3; ++n) {
    fire.Step();
    ASSERT_NO_FATAL_FAILURE(ExpectFireColours(frames[n], fire, colours, n));
    ASSERT_GE(frames[n].colours.size(), 256u);
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(frames[n].colours[i], colours[i]) << "frame " << n << " colour " << i;
    EXPECT_GE(frames[n].delay_cs, 2);
  }

  // The last frame: the closing lines in 80x25 text, light grey on black.
  const GifFrame& text = frames[3];
  const std::string rows[3] = {"zor fire - The zor team - 2026", "", "URL: https://zor.example.org/fire"};
  const auto& font = platform::Font8x16();
  const uint8_t grey = platform::Vga().AttributeColourIndex(7);
  const platform::ColourTable& dac = platform::DefaultTextColours();
  const std::array<uint8_t, 3> ink_colour{Widen(dac[grey].r), Widen(dac[grey].g), Widen(dac[grey].b)};
  const std::array<uint8_t, 3> paper_colour{Widen(dac[0].r), Widen(dac[0].g), Widen(dac[0].b)};
  ASSERT_NE(ink_colour, paper_colour);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      int row = y / 16, column = x / 8;
      uint8_t ch = (row < 3 && column < static_cast<int>(rows[row].size())) ? rows[row][column] : ' ';
      bool ink = font[ch][y % 16] & (0x80 >> (x % 8));
      ASSERT_EQ(text.Shown(static_cast<std::size_t>(y * 640 + x)), ink ? ink_colour : paper_colour)
          << x << "," << y;
    }
  }
}

// A first line that is not the header: the fire burns in the default
// colours, the screen shows nothing of it, and one line says why. LF line
// ends, what most tools write, are the common cause.
TEST_F(DemoRun, HeaderMismatchRunsInTheDefaultColoursAndSaysWhy) {
  for (const char* file :
       {"JASC-PAL\tx\r\n0100\r\n256\r\n255 255 255\r\n", "JASC-PAL\n0100\n1\n255 255 255\n"}) {
    WritePalette(file);
    ProcessResult r = Run("\x1b", {RecordTo()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "zor: zor.pal is not a JASC-PAL file with CR LF line ends: the default colours are used\n");
    std::vector<GifFrame> frames = Recording();
    ASSERT_EQ(frames.size(), 2u);
    const platform::ColourTable& dac = platform::DefaultGraphicsColours();
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(frames[0].colours[i],
                (std::array<uint8_t, 3>{Widen(dac[i].r), Widen(dac[i].g), Widen(dac[i].b)}))
          << i;
    }
  }
}

TEST_F(DemoRun, UsedUpOrClosedInputEndsTheRunAtOnce) {
  WritePalette(kNoEntries);
  for (bool closed : {false, true}) {
    ProcessResult r = Run(closed ? "" : "abcd", {RecordTo()}, closed);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    std::vector<GifFrame> frames = Recording();
    // One frame per blit, then the last screen: still the fire, no closing text.
    ASSERT_EQ(frames.size(), closed ? 1u : 5u);
    auto colours = [](const GifFrame& f) {
      std::vector<std::array<uint8_t, 3>> shown;
      for (std::size_t at = 0; at < f.pixels.size(); ++at) shown.push_back(f.Shown(at));
      return shown;
    };
    if (closed) {
      const std::array<uint8_t, 3> black{0, 0, 0};
      const std::vector<std::array<uint8_t, 3>> shown = colours(frames[0]);
      EXPECT_EQ(std::count(shown.begin(), shown.end(), black), 640 * 400);
    } else {
      EXPECT_EQ(colours(frames[4]), colours(frames[3]));
    }
  }
}

// Every failure of the palette file that can be made here: its report byte
// for byte on standard output, no prompt, exit status 1.
TEST_F(DemoRun, PaletteFailuresGiveTheirReports) {
  struct Case {
    const char* name;
    const char* message;
    const char* location;
    std::string file;  // empty: no zor.pal; "/": a directory named zor.pal
    std::string why;   // the line on standard error: why, or where in the file
  };
  const std::string header = "JASC-PAL\r\n0100\r\n";
  const std::string here = fs::canonical(dir_).string();
  const Case cases[] = {
      {"missing", "File not found", "1C5A:0027", "", "zor: there is no zor.pal in " + here + "\n"},
      {"directory", "Path/File access error", "1C5A:0027", "/",
       "zor: zor.pal in " + here + " is a folder, not a file\n"},
      {"empty", "Input past end of file", "1C5A:004B", "\x1a",
       "zor: zor.pal line 1: the file ends where the header should be\n"},
      {"no version", "Input past end of file", "1C5A:0086", "JASC-PAL\r\n",
       "zor: zor.pal line 2: the file ends where the version should be\n"},
      {"cut off after entry 1", "Input past end of file", "1C5A:00C9", header + "3\r\n1 2 3\r\n",
       "zor: zor.pal line 5: the file ends where entry 2 of 3 should be\n"},
      {"count overflow", "Overflow", "1C5A:009C", header + "70000\r\n",
       "zor: zor.pal line 3, the entry count: \"70000\" is outside -32768 to 32767\n"},
      {"component overflow", "Overflow", "1C5A:0112", header + "2\r\n1 2 3\r\n40000 0 0\r\n",
       "zor: zor.pal line 5, entry 2 of 2, red: \"40000\" is outside -32768 to 32767\n"},
      {"type mark", "Type mismatch", "1C5A:009C", header + "1.5%\r\n",
       "zor: zor.pal line 3, the entry count: \"1.5%\" is not a number: \"%\" may follow only a whole number "
       "from -32768 to 32767\n"},
      {"2.5% in entry 2", "Type mismatch", "1C5A:0151", header + "2\r\n1 2 3\r\n0 2.5% 0\r\n",
       "zor: zor.pal line 5, entry 2 of 2, green: \"2.5%\" is not a number: \"%\" may follow only a whole "
       "number from -32768 to 32767\n"},
      // Whatever it quotes, the line is one line of text.
      {"a hostile number", "Overflow", "1C5A:0151", header + "1\r\n1 40000\x1b]0;X\x07\x1b[2J\n 3\r\n",
       "zor: zor.pal line 4, entry 1 of 1, green: \"40000\\x1b]0;X\\x07\\x1b[2J\" is outside -32768 to "
       "32767\n"},
      {"string space", "Out of string space", "1C5A:00C9",
       header + "1\r\n" + std::string(40000, '7') + "\r\n",
       "zor: zor.pal line 4, entry 1 of 1: longer than 32767 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "zor.pal");
    if (c.file == "/") {
      fs::create_directory(dir_ / "zor.pal");
    } else if (!c.file.empty()) {
      WritePalette(c.file);
    }
    ProcessResult r = Run("\x1b");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out,
              std::string("\r\n") + c.message + " in module ZOR      at address " + c.location + "\r\n");
    EXPECT_EQ(r.err, c.why);
  }
}

// A run without a window maps no screen library: not SDL, nor the sound,
// X11 and Wayland libraries behind it, nor libsixel, whether it records or not. The
// dynamic loader's own account (LD_DEBUG=files) names every file it loads,
// the program's own needs and any opened later. (The terminal host needs
// nothing more than the none host: the same program, no library opened.)
TEST_F(DemoRun, WithoutAWindowNoScreenLibraryIsLoaded) {
  WritePalette(kNoEntries);
  const std::vector<std::string> cases[] = {{"ZOR_VIDEO=none"}, {"ZOR_VIDEO=none", RecordTo()}};
  for (const std::vector<std::string>& settings : cases) {
    std::vector<std::string> env = settings;
    env.push_back("LD_DEBUG=files");
    ProcessResult r = testing::RunProgram({ZOR_BINARY}, env, dir_.string(), "ab\x1b");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> loaded;
    for (std::size_t at = r.err.find("file="); at != std::string::npos; at = r.err.find("file=", at + 1)) {
      loaded.push_back(r.err.substr(at + 5, r.err.find_first_of(" \t\n", at) - at - 5));
    }
    std::string all;
    for (const std::string& file : loaded) all += file + " ";
    // The account is there: the C library is among the files.
    EXPECT_NE(all.find("libc.so"), std::string::npos) << settings.back() << ": " << r.err.substr(0, 400);
    for (const char* screen_library :
         {"SDL", "libX11", "libxcb", "libwayland", "libpulse", "libasound", "libdbus", "libsixel"}) {
      EXPECT_EQ(all.find(screen_library), std::string::npos) << settings.back() << " loads " << all;
    }
  }
}

// Paced at 50 frames a second, the recording has every fire step as a frame
// of its own, each shown for the 2 cs it was on screen, and the delays add up
// to the run's time: 30 steps in 60 cs.
TEST_F(DemoRun, APacedRunRecordsEveryStepAtItsTime) {
  std::string pal = ReadFile(std::string(ZOR_DATA) + "/zor.pal");
  WritePalette(pal);
  ProcessResult r = Run(std::string(30, 'a') + "\x1b", {RecordTo(), "ZOR_FPS=50"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<GifFrame> frames = Recording();
  // Thirty-one steps, the last of them kept, then the closing screen.
  ASSERT_EQ(frames.size(), 32u);
  reference::Fire fire;
  fire.Seed(testing::SeedOfOneOClock());
  int total_cs = 0;
  const std::vector<std::array<uint8_t, 3>> colours = ColoursOf(pal);
  for (std::size_t n = 0; n + 1 < frames.size(); ++n) {
    fire.Step();
    ASSERT_NO_FATAL_FAILURE(ExpectFireColours(frames[n], fire, colours, static_cast<int>(n)));
    EXPECT_EQ(frames[n].delay_cs, 2) << "frame " << n;
    total_cs += frames[n].delay_cs;
  }
  EXPECT_EQ(total_cs, 62);
  // The closing screen: text at the top, nothing where the band was.
  const GifFrame& closing = frames.back();
  const std::array<uint8_t, 3> black{0, 0, 0};
  for (std::size_t at = 300 * 640; at < 400 * 640; ++at) ASSERT_EQ(closing.Shown(at), black) << at;
  bool text = false;
  for (std::size_t at = 0; at < 16 * 640 && !text; ++at) text = closing.Shown(at) != black;
  EXPECT_TRUE(text);
}

// At 70 frames a second a GIF cannot keep every step, an APNG does: 300
// keys (the last of them Esc) make 300 fire frames, each the next step and
// each 1/70 s long, then the closing screen.
TEST_F(DemoRun, AnApngHoldsEveryStepAtSeventyASecond) {
  WritePalette(ReadFile(std::string(ZOR_DATA) + "/zor.pal"));
  const std::string target = (dir_ / "run.png").string();
  ProcessResult r = Run(std::string(299, 'a') + "\x1b", {"ZOR_RECORD=" + target, "ZOR_FPS=70"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string error;
  testing::Apng apng = testing::ReadApng(target, &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(apng.frames.size(), 301u);
  EXPECT_EQ(apng.declared_frames, 301u);
  // Each frame in the palette file's colours, exactly.
  const std::vector<std::array<uint8_t, 3>> colours = ColoursOf(ReadFile(dir_ / "zor.pal"));
  reference::Fire fire;
  fire.Seed(testing::SeedOfOneOClock());
  for (int n = 0; n < 300; ++n) {
    fire.Step();
    const testing::ApngFrame& f = apng.frames[static_cast<std::size_t>(n)];
    ASSERT_NO_FATAL_FAILURE(ExpectFireColours(f, fire, colours, n));
    ASSERT_EQ(f.delay_num * 70, f.delay_den) << "frame " << n << ": " << f.delay_num << "/" << f.delay_den;
  }
  // The closing screen: text at the top, nothing where the band was.
  const testing::ApngFrame& closing = apng.frames.back();
  const std::array<uint8_t, 3> black{0, 0, 0};
  for (std::size_t at = 300 * 640; at < 400 * 640; ++at) ASSERT_EQ(closing.Shown(at), black) << at;
  bool text = false;
  for (std::size_t at = 0; at < 16 * 640 && !text; ++at) text = closing.Shown(at) != black;
  EXPECT_TRUE(text);
  EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"run.png", "zor.pal"}));
}

// The colours a frame shows, folded into one number (FNV-1a), so that two
// long recordings can be compared frame for frame without holding them.
template <typename ShownAt>
uint64_t ColoursHash(std::size_t pixels, ShownAt&& shown) {
  uint64_t hash = 14695981039346656037ull;
  for (std::size_t at = 0; at < pixels; ++at) {
    for (uint8_t byte : shown(at)) hash = (hash ^ byte) * 1099511628211ull;
  }
  return hash;
}

// One run recorded twice with the clock held, as a GIF and as an APNG (at
// the PC's full speed the GIF drops no frame): frame for frame the same
// colours, the closing screen's included, with zor.pal and with a palette
// whose 256 colours leave no room in one table for the closing screen's.
// The APNG's still picture, apart from the animation, has flames.
TEST_F(DemoRun, AnApngAndAGifOfOneRunShowTheSameColours) {
  struct Case {
    const char* name;
    std::string palette;
    int steps;
  };
  const Case cases[] = {{"zor.pal", ReadFile(std::string(ZOR_DATA) + "/zor.pal"), 300},
                        {"256 colours", testing::DistinctPalette(), 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WritePalette(c.palette);
    const std::string keys = std::string(static_cast<std::size_t>(c.steps - 1), 'a') + "\x1b";
    const std::string gif = (dir_ / "run.gif").string(), png = (dir_ / "run.png").string();
    for (const std::string& target : {gif, png}) {
      ProcessResult r = Run(keys, {"ZOR_RECORD=" + target});
      ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    std::string error;
    std::vector<uint64_t> gif_frames;
    std::vector<std::array<uint8_t, 3>> gif_closing;
    ASSERT_TRUE(testing::ForEachGifFrame(gif, &error, [&](const GifFrame& f) {
      auto shown = [&](std::size_t at) { return f.Shown(at); };
      gif_frames.push_back(ColoursHash(f.pixels.size(), shown));
      gif_closing.clear();
      for (std::size_t at = 0; at < f.pixels.size(); ++at) gif_closing.push_back(shown(at));
    })) << error;
    ASSERT_EQ(gif_frames.size(), static_cast<std::size_t>(c.steps) + 1);
    std::size_t n = 0;
    std::vector<std::array<uint8_t, 3>> apng_closing;
    const testing::Apng apng = testing::ForEachApngFrame(png, &error, [&](const testing::ApngFrame& f) {
      auto shown = [&](std::size_t at) { return f.Shown(at); };
      const std::size_t pixels = static_cast<std::size_t>(f.width * f.height);
      if (n < gif_frames.size()) {
        EXPECT_EQ(ColoursHash(pixels, shown), gif_frames[n]) << "frame " << n;
      }
      ++n;
      apng_closing.clear();
      for (std::size_t at = 0; at < pixels; ++at) apng_closing.push_back(shown(at));
    });
    ASSERT_EQ(error, "");
    EXPECT_EQ(n, gif_frames.size());
    ASSERT_EQ(apng_closing.size(), gif_closing.size());
    for (std::size_t at = 0; at < gif_closing.size(); ++at)
      ASSERT_EQ(apng_closing[at], gif_closing[at]) << "the closing screen at pixel " << at;
    // The still: a tenth of it lit at least (a grown fire lights 15 %).
    EXPECT_FALSE(apng.still_in_animation);
    std::size_t lit = 0;
    for (std::size_t at = 0; at < gif_closing.size(); ++at)
      lit += apng.StillShown(at) != std::array<uint8_t, 3>{0, 0, 0};
    EXPECT_GE(lit * 10, gif_closing.size()) << lit << " pixels lit";
  }
}

// Far faster than the shortest delay an APNG frame has (1/65535 s), the
// delays still add up to the run's time: 2,000 steps at a million a second
// last 2 ms, within 1 %.
TEST_F(DemoRun, AnApngAtAMillionFramesASecondLastsTheRunsTime) {
  WritePalette(ReadFile(std::string(ZOR_DATA) + "/zor.pal"));
  const std::string target = (dir_ / "run.png").string();
  ProcessResult r = Run(std::string(1999, 'a') + "\x1b", {"ZOR_RECORD=" + target, "ZOR_FPS=1000000"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string error;
  std::vector<double> delays_s;
  testing::ForEachApngFrame(target, &error, [&](const testing::ApngFrame& f) {
    delays_s.push_back(static_cast<double>(f.delay_num) / f.delay_den);
  });
  ASSERT_EQ(error, "");
  ASSERT_EQ(delays_s.size(), 2001u);
  double total_s = 0;
  for (std::size_t n = 0; n + 1 < delays_s.size(); ++n) total_s += delays_s[n];
  EXPECT_NEAR(total_s, 0.002, 0.002 / 100);
}

TEST_F(DemoRun, BadSettingsStopBeforeTheDemoStarts) {
  WritePalette(kNoEntries);
  struct Case {
    std::vector<std::string> env;
    const char* mentions;
  };
  const Case cases[] = {
      {{"ZOR_VIDEO=teletext"}, "teletext"},
      {{"ZOR_VIDEO=none", "ZOR_RECORD=" + (dir_ / "run.webm").string()}, "run.webm"},
      {{"ZOR_VIDEO=none", "ZOR_RECORD=/nonexistent-dir/run.gif"}, "/nonexistent-dir/run.gif"},
      {{"ZOR_VIDEO=none", "ZOR_FPS=0"}, "ZOR_FPS=0"},
      {{"ZOR_VIDEO=none", "ZOR_FPS=fast"}, "ZOR_FPS=fast"},
      {{"ZOR_VIDEO=none", "ZOR_FPS=-70"}, "ZOR_FPS=-70"},
      {{"ZOR_VIDEO=none", "ZOR_FPS=inf", "ZOR_RECORD=" + (dir_ / "run.gif").string()}, "ZOR_FPS=inf"},
      {{"ZOR_VIDEO=none", "ZOR_SCALE=nearest"}, "ZOR_SCALE=nearest"},
      {{"ZOR_VIDEO=none", "ZOR_TERMINAL_GRAPHICS=png"}, "ZOR_TERMINAL_GRAPHICS=png"},
      // Outside the speeds a PC takes: too slow to tell from a hang, or beyond max.
      {{"ZOR_VIDEO=none", "ZOR_FPS=1e-20"}, "ZOR_FPS=1e-20"},
      {{"ZOR_VIDEO=none", "ZOR_FPS=0.001"}, "from 0.01 to 1000000"},
      {{"ZOR_VIDEO=none", "ZOR_FPS=2000000"}, "ZOR_FPS=2000000"},
      // A setting's control characters are shown escaped, never sent as they are.
      {{"ZOR_VIDEO=\x1b]2;owned\x07"}, "ZOR_VIDEO=\\x1b]2;owned\\x07"},
      {{"ZOR_VIDEO=none",
        "ZOR_FPS=7\x9b"
        "0"},
       "ZOR_FPS=7\\x9b0"},
      {{"ZOR_VIDEO=none",
        "ZOR_FPS=\xc2\x9b"
        "31m"},
       "ZOR_FPS=\\xc2\\x9b31m"},
      {{"ZOR_VIDEO=none", "ZOR_FPS=\xc3\xa9t\xc3\xa9"}, "ZOR_FPS=\xc3\xa9t\xc3\xa9"},
      {{"ZOR_VIDEO=none", "ZOR_SCALE=\r\x1b[2K"}, "ZOR_SCALE=\\x0d\\x1b[2K"},
      {{"ZOR_VIDEO=none", "ZOR_RECORD=/nonexistent\x1b[2J/run.gif"}, "/nonexistent\\x1b[2J/run.gif"},
      {{"ZOR_VIDEO=none", "ZOR_RECORD=run\x1b[2J.bmp"}, "ZOR_RECORD=run\\x1b[2J.bmp"},
  };
  for (const Case& c : cases) {
    ProcessResult r = testing::RunProgram({ZOR_BINARY}, c.env, dir_.string(), "\x1b");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    // One line, with no control character but its end.
    EXPECT_FALSE(r.err.empty());
    if (r.err.empty()) continue;
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_TRUE(std::none_of(r.err.begin(), r.err.end() - 1, [](char ch) {
      const auto byte = static_cast<unsigned char>(ch);
      return byte < 0x20 || byte == 0x7f;
    })) << r.err;
    EXPECT_EQ(r.err.find('\x9b'), std::string::npos) << "a C1 control (CSI): " << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "run.gif"));
  }
}

// Whatever stands at the name that is not a file is refused at once, before
// the run starts, and left as it was. A watchdog fails a run that blocks.
TEST_F(DemoRun, RecordingToWhatIsNotAFileIsRefusedAtOnce) {
  WritePalette(kNoEntries);
  struct Case {
    const char* what;
    void (*make)(const fs::path& at);
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
      {"a directory", [](const fs::path& at) { fs::create_directory(at); }},
      {"a socket",
       [](const fs::path& at) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(at.string().size(), sizeof address.sun_path);
         std::strcpy(address.sun_path, at.c_str());
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         close(fd);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir_ / "run.gif";
    ASSERT_NO_FATAL_FAILURE(c.make(target));
    const std::vector<std::string> before = Entries(dir_);
    ProcessResult r = testing::RunProgram({"timeout", "-s", "KILL", "20", ZOR_BINARY},
                                          {"ZOR_VIDEO=none", RecordTo()}, dir_.string(), "\x1b");
    EXPECT_NE(r.exit_code, 128 + SIGKILL) << "blocked";
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zor: cannot record to " + target.string() + ": not a regular file\n");
    EXPECT_EQ(Entries(dir_), before);
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(target)));
    fs::remove_all(target);
  }
}

// A target the run could not put its recording in place of is refused
// before the run starts: a folder where the user may not make files, and a
// sticky folder (as the system's temporary folder is) where the file
// belongs to someone else; the user's own file there is replaced as usual.
// The run is another user's, so this needs root to set up.
TEST_F(DemoRun, RecordingThatCouldNotReplaceItsTargetIsRefusedAtOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the demo as another user";
  WritePalette("x\r\n");
  constexpr int kRunner = 65534, kOther = 65533;
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  // A copy of the program where the other user may run it, whatever the
  // folders above the build's.
  const fs::path program = dir_ / "bin" / "zor";
  fs::create_directory(dir_ / "bin");
  fs::copy_file(ZOR_BINARY, program);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  struct Case {
    const char* what;
    const char* folder;
    mode_t mode;
    int file_owner;      // -1: no file at the target
    const char* reason;  // empty: the recording is made
  };
  const Case cases[] = {
      {"a read-only folder", "read-only", 0755, -1, "Permission denied"},
      {"another user's file in a sticky folder", "sticky", 01777, kOther,
       "another user's file in a sticky folder cannot be replaced"},
      {"the user's own file in a sticky folder", "sticky-own", 01777, kRunner, ""},
      {"a new name in a sticky folder", "sticky-new", 01777, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dir_ / c.folder;
    const fs::path target = folder / "run.gif";
    fs::create_directory(folder);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    if (c.file_owner >= 0) {
      std::ofstream(target) << "older";
      ASSERT_EQ(chown(target.c_str(), static_cast<uid_t>(c.file_owner), static_cast<gid_t>(c.file_owner)), 0);
    }
    const std::vector<std::string> before = Entries(folder);
    ProcessResult r = testing::RunProgram(
        {"setpriv", "--reuid=" + std::to_string(kRunner), "--regid=" + std::to_string(kRunner),
         "--clear-groups", program.string()},
        // Nothing preloaded from folders the other user may not read.
        {"ZOR_VIDEO=none", "ZOR_RECORD=" + target.string(), "LD_PRELOAD="}, dir_.string(), "\x1b");
    if (*c.reason != '\0') {
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(r.err, "zor: cannot record to " + target.string() + ": " + c.reason + "\n");
      EXPECT_EQ(Entries(folder), before);
      if (c.file_owner >= 0) {
        EXPECT_EQ(ReadFile(target), "older");
      }
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(Entries(folder), std::vector<std::string>{"run.gif"});
      std::string error;
      EXPECT_EQ(testing::ReadGif(target.string(), &error).size(), 2u) << error;
    }
  }
}

// A run killed outright (SIGKILL, which no program can catch) leaves
// nothing beside its target: the recording has no name until it is
// complete, and an older file at the name stays whole.
TEST_F(DemoRun, AKilledRecordingLeavesNothingBehind) {
  WritePalette("x\r\n");
  for (const char* name : {"run.gif", "run.png"}) {
    SCOPED_TRACE(name);
    const fs::path target = dir_ / name;
    std::ofstream(target) << "older";
    const std::vector<std::string> before = Entries(dir_);
    // Some frames into a run of 1000 frames at 70 a second, with frames on
    // their way to the file.
    const std::optional<int> status = RunUntilRecorded(target, 10, SIGKILL);
    EXPECT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << status.value_or(-1);
    EXPECT_EQ(Entries(dir_), before);
    EXPECT_EQ(ReadFile(target), "older");
  }
}

// A request to end (SIGTERM, as `timeout` and logging out send) ends the run
// through its normal end: the recording is complete and in place, readable
// to its last frame, nothing else is left, and the process ends by the
// signal.
TEST_F(DemoRun, ATerminatedRecordingIsCompleteAndInPlace) {
  WritePalette("x\r\n");
  for (const char* name : {"run.gif", "run.png"}) {
    SCOPED_TRACE(name);
    const fs::path target = dir_ / name;
    const std::optional<int> status = RunUntilRecorded(target, 12, SIGTERM);
    EXPECT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << status.value_or(-1);
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{name, "zor.pal"}));
    std::string error;
    std::size_t frames = 0;
    if (target.extension() == ".gif") {
      frames = testing::ReadGif(target.string(), &error).size();
    } else {
      const testing::Apng apng = testing::ReadApng(target.string(), &error);
      frames = apng.frames.size();
      EXPECT_EQ(apng.declared_frames, frames);
    }
    EXPECT_EQ(error, "");
    // The frames seen on their way, and more, but not all.
    EXPECT_GT(frames, 10u);
    EXPECT_LT(frames, 1000u);
    fs::remove(target);
  }
}

// The recording takes the target's place once it is complete: a new name, an
// older file, or a link, which is replaced and never written through.
TEST_F(DemoRun, RecordingReplacesItsTargetWhenComplete) {
  WritePalette(kNoEntries);
  const fs::path target = dir_ / "run.gif";
  struct Case {
    const char* what;
    void (*make)(const fs::path& dir, const fs::path& at);
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&, const fs::path&) {}},
      {"an older file", [](const fs::path&, const fs::path& at) { std::ofstream(at) << "older"; }},
      {"a link to another file",
       [](const fs::path& dir, const fs::path& at) {
         std::ofstream(dir / "victim.txt") << "victim";
         fs::create_symlink("victim.txt", at);
       }},
      {"a link to nowhere", [](const fs::path&, const fs::path& at) { fs::create_symlink("missing", at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WritePalette(kNoEntries);
    c.make(dir_, target);
    std::vector<std::string> expected = Entries(dir_);
    if (!fs::exists(fs::symlink_status(target))) expected.push_back("run.gif");
    std::sort(expected.begin(), expected.end());
    ProcessResult r = Run("\x1b", {RecordTo()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(Recording().size(), 2u);
    EXPECT_EQ(Entries(dir_), expected);
    if (fs::exists(dir_ / "victim.txt")) {
      EXPECT_EQ(ReadFile(dir_ / "victim.txt"), "victim");
    }
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
  }
}

// A recording that fails mid-run (a file-size limit here) is reported once,
// the run goes on to its end, the exit code is 1, and an earlier recording
// at the name survives.
// Asked to end by a signal mid-run, with keys still coming: the recording
// is completed and put in place, nothing is left beside it, and the process
// ends by that signal.
TEST_F(DemoRun, EndSignalCompletesTheRecordingThenEndsByIt) {
  WritePalette(ReadFile(std::string(ZOR_DATA) + "/zor.pal"));
  for (int sent : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sent));
    fs::remove(dir_ / "run.gif");
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(input[0], 0);
      if (chdir(dir_.c_str()) != 0) _exit(127);
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      // SIGINT and SIGQUIT as a shell's foreground job has them, whatever the test runner's are.
      signal(SIGINT, SIG_DFL);
      signal(SIGQUIT, SIG_DFL);
      setenv("ZOR_VIDEO", "none", 1);
      setenv("ZOR_FPS", "70", 1);
      setenv("ZOR_RECORD", "run.gif", 1);
      execl(ZOR_BINARY, ZOR_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    // A key for each frame, and the input stays open: the run goes on until the signal.
    const std::string keys(35, 'x');
    ASSERT_EQ(write(input[1], keys.data(), keys.size()), static_cast<long>(keys.size()));
    usleep(1'000'000);
    kill(child, sent);
    // A run that does not end is killed after a while, and the test fails.
    int status = 0;
    for (int tenths = 0; waitpid(child, &status, WNOHANG) == 0; ++tenths) {
      if (tenths == 100) kill(child, SIGKILL);
      usleep(100'000);
    }
    close(input[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sent) << "status " << status;
    std::vector<GifFrame> frames = Recording();
    EXPECT_GE(frames.size(), 10u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"run.gif", "zor.pal"}));
  }
}

TEST_F(DemoRun, RecordingThatFailsMidRunExitsOneAndKeepsTheOlderFile) {
  WritePalette(kNoEntries);
  ASSERT_EQ(Run("\x1b", {RecordTo()}).exit_code, 0);
  const std::string older = ReadFile(dir_ / "run.gif");
  ASSERT_FALSE(older.empty());
  const std::vector<std::string> before = Entries(dir_);
  // Frames enough for several megabytes of recording against a limit of
  // 200 KiB (dash counts 512-byte blocks).
  ProcessResult r =
      testing::RunProgram({"sh", "-c", "ulimit -f 400 && exec \"$0\"", ZOR_BINARY},
                          {"ZOR_VIDEO=none", RecordTo()}, dir_.string(), std::string(3000, 'a') + "\x1b");
  EXPECT_EQ(r.exit_code, 1) << "not killed by SIGXFSZ, and no success";
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zor: cannot write the recording " + (dir_ / "run.gif").string() + ": " +
                       std::strerror(EFBIG) + "\n");
  EXPECT_EQ(ReadFile(dir_ / "run.gif"), older);
  EXPECT_EQ(Entries(dir_), before);
}

}  // namespace
}  // namespace zor
