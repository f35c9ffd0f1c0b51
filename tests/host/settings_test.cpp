// The settings checked into typed values: what each takes, and the message
// for each that cannot be used.
#include "host/settings/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/speed.h"

namespace zor::host {
namespace {

using Change = std::function<void(RawSettings&)>;

// Runs one case: the change is applied to a default-made RawSettings, so a row states just what
// differs from giving nothing. An empty result means the settings were refused, and the reason is
// then in `error`. Raw settings are made anew on each call, so nothing carries over from one row
// to the next.
std::optional<Settings> Parsed(const Change& change, std::string* error) {
  RawSettings raw;
  change(raw);
  return ParseSettings(raw, error);
}

TEST(ParseSettings, TakesEachKnownValue) {
  struct Case {
    Change change;
    // A predicate instead of a whole expected Settings: a row checks the fields it is about and
    // says nothing of the rest.
    std::function<bool(const Settings&)> holds;
    const char* what;
  };
  // Host, scaling and graphics names must match exactly, but the ending of a recording's name is
  // matched in any case: runs/Run.PNG gives kApng, and the path itself keeps its capitals.
  const Case cases[] = {
      {[](RawSettings&) {},
       [](const Settings& s) {
         // The defaults are the same values that naming sharp and auto gives. A speed left out
         // tests false here, so the host can choose its own.
         return s.video == Video::kBest && s.scale == Scaling::kSharp &&
                s.terminal_graphics == GraphicsChoice::kAuto && !s.fps && s.record.empty() && !s.fullscreen;
       },
       "nothing given: the defaults"},
      {[](RawSettings& r) { r.video.value = "window"; },
       [](const Settings& s) { return s.video == Video::kWindow; }, "window"},
      {[](RawSettings& r) { r.video.value = "terminal"; },
       [](const Settings& s) { return s.video == Video::kTerminal; }, "terminal"},
      {[](RawSettings& r) { r.video.value = "none"; },
       [](const Settings& s) { return s.video == Video::kNone; }, "none"},
      {[](RawSettings& r) { r.scale.value = "integer"; },
       [](const Settings& s) { return s.scale == Scaling::kInteger; }, "integer"},
      {[](RawSettings& r) { r.scale.value = "sharp"; },
       [](const Settings& s) { return s.scale == Scaling::kSharp; }, "sharp"},
      {[](RawSettings& r) { r.terminal_graphics.value = "auto"; },
       [](const Settings& s) { return s.terminal_graphics == GraphicsChoice::kAuto; }, "auto"},
      {[](RawSettings& r) { r.terminal_graphics.value = "blocks"; },
       [](const Settings& s) { return s.terminal_graphics == GraphicsChoice::kBlocks; }, "blocks"},
      {[](RawSettings& r) { r.terminal_graphics.value = "sixel"; },
       [](const Settings& s) { return s.terminal_graphics == GraphicsChoice::kSixel; }, "sixel"},
      {[](RawSettings& r) { r.terminal_graphics.value = "kitty"; },
       [](const Settings& s) { return s.terminal_graphics == GraphicsChoice::kKitty; }, "kitty"},
      {[](RawSettings& r) { r.terminal_graphics.value = "kitty-direct"; },
       [](const Settings& s) { return s.terminal_graphics == GraphicsChoice::kKittyDirect; }, "kitty-direct"},
      {[](RawSettings& r) { r.fps.value = "35"; }, [](const Settings& s) { return s.fps == 35.0; }, "35"},
      {[](RawSettings& r) { r.fps.value = "max"; },
       [](const Settings& s) { return s.fps == platform::kMaxSpeed; }, "max"},
      {[](RawSettings& r) { r.record.value = "runs/Run.PNG"; },
       [](const Settings& s) { return s.record == "runs/Run.PNG" && s.record_format == RecordFormat::kApng; },
       "an animated PNG, in any case"},
      {[](RawSettings& r) { r.record.value = "a.gif"; },
       [](const Settings& s) { return s.record == "a.gif" && s.record_format == RecordFormat::kGif; },
       "a GIF"},
      {[](RawSettings& r) { r.fullscreen = true; }, [](const Settings& s) { return s.fullscreen; },
       "fullscreen"},
      {[](RawSettings& r) {
         // These two are plain members without the value and name pair of the others, and they
         // come through as given.
         r.capture_dir = "/shots";
         r.term = "xterm";
       },
       [](const Settings& s) { return s.capture_dir == "/shots" && s.term == "xterm"; }, "passed on"},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<Settings> settings = Parsed(c.change, &error);
    // This must be an ASSERT: the next line dereferences the optional, which is undefined when it
    // is empty. A refusal here therefore ends the whole test, not just its row.
    ASSERT_TRUE(settings) << c.what << ": " << error;
    EXPECT_TRUE(c.holds(*settings)) << c.what;
  }
}

// Messages are compared whole, so a change to the wording, or a newly known value added to a list,
// has to be made here too.
TEST(ParseSettings, RefusesEachBadValueWithItsMessage) {
  // The range told here is the one ParseSpeed keeps to, whose two ends are tried in the test
  // below.
  constexpr char kSpeeds[] = " is not a speed (a number of frames a second from 0.01 to 1000000, or max)";
  constexpr char kScalings[] = " is not a known scaling (known: sharp, integer)";
  constexpr char kGraphics[] =
      " is not a known way to show the picture (known: auto, sixel, kitty, kitty-direct, blocks)";
  constexpr char kVideos[] = " is not a known video host (known: window, terminal, none)";
  struct Case {
    Change change;
    std::string message;
  };
  // Many rows are near misses: a capital, a trailing space, or "kitty-", which is only the start
  // of kitty-direct. ".png" has a known ending but no name before it, and is refused like an
  // unknown ending.
  const Case cases[] = {
      {[](RawSettings& r) { r.video.value = "vga"; }, std::string("ZOR_VIDEO=vga") + kVideos},
      {[](RawSettings& r) { r.video.value = "Window"; }, std::string("ZOR_VIDEO=Window") + kVideos},
      {[](RawSettings& r) { r.scale.value = "smooth"; }, std::string("ZOR_SCALE=smooth") + kScalings},
      {[](RawSettings& r) { r.scale.value = "Integer"; }, std::string("ZOR_SCALE=Integer") + kScalings},
      {[](RawSettings& r) { r.scale.value = "sharp "; }, std::string("ZOR_SCALE=sharp ") + kScalings},
      {[](RawSettings& r) { r.terminal_graphics.value = "ascii"; },
       std::string("ZOR_TERMINAL_GRAPHICS=ascii") + kGraphics},
      {[](RawSettings& r) { r.terminal_graphics.value = "Sixel"; },
       std::string("ZOR_TERMINAL_GRAPHICS=Sixel") + kGraphics},
      {[](RawSettings& r) { r.terminal_graphics.value = "kitty-"; },
       std::string("ZOR_TERMINAL_GRAPHICS=kitty-") + kGraphics},
      {[](RawSettings& r) { r.fps.value = "fast"; }, std::string("ZOR_FPS=fast") + kSpeeds},
      {[](RawSettings& r) { r.fps.value = "0"; }, std::string("ZOR_FPS=0") + kSpeeds},
      {[](RawSettings& r) { r.record.value = "run.bmp"; },
       "ZOR_RECORD=run.bmp does not name a .gif or .png file"},
      {[](RawSettings& r) { r.record.value = ".png"; }, "ZOR_RECORD=.png does not name a .gif or .png file"},
      // Control bytes in a value are shown, not sent to the terminal.
      {[](RawSettings& r) { r.video.value = "\x1b[31mX\n"; },
       std::string("ZOR_VIDEO=\\x1b[31mX\\x0a") + kVideos},
      // A value from an option is named after it.
      {[](RawSettings& r) {
         // The second member replaces the name the message starts with, which is ZOR_FPS in the
         // rows that set the value alone.
         r.fps = {"fast", "--fps"};
       },
       std::string("--fps=fast") + kSpeeds},
      // The first refusal in the order of the checks is the one told.
      {[](RawSettings& r) {
         // Both values are bad and fps is set first, yet the video message is expected: the order
         // of the checks decides, not the order of setting. The exact comparison also shows that
         // the second refusal is not added to the first.
         r.fps.value = "fast";
         r.video.value = "vga";
       },
       std::string("ZOR_VIDEO=vga") + kVideos},
  };
  for (const Case& c : cases) {
    // A fresh string for each row, so a message left from the row before cannot pass for this
    // one's.
    std::string error;
    EXPECT_FALSE(Parsed(c.change, &error)) << c.message;
    EXPECT_EQ(error, c.message);
  }
}

TEST(ParseSpeed, TakesNumbersAndMaxOnly) {
  struct Case {
    const char* text;
    // Empty means refused. The word max is not a refusal: it comes back as the number
    // platform::kMaxSpeed.
    std::optional<double> fps;
  };
  // The whole text must be a plain decimal number, so spaces, units, inf, nan and hex are refused,
  // even 0x46, which would be 70. 1e999 and 1e-400 do not fit a double at all, while 1e300 and
  // 1e-20 do and fail on the range. Both ends of the range belong to it: 0.01 is taken and 0.0099
  // is not.
  const Case cases[] = {{"70", 70},
                        {"35", 35},
                        {"2.5", 2.5},
                        {"1000", 1000},
                        {"1e3", 1000},
                        {"0.5", 0.5},
                        {"max", platform::kMaxSpeed},
                        {"", std::nullopt},
                        {"0", std::nullopt},
                        {"-70", std::nullopt},
                        {"MAX", std::nullopt},
                        {" 70", std::nullopt},
                        {"70 ", std::nullopt},
                        {"70fps", std::nullopt},
                        {"inf", std::nullopt},
                        {"nan", std::nullopt},
                        {"1e999", std::nullopt},
                        {"0x46", std::nullopt},
                        {"1e-400", std::nullopt},
                        // The range: one frame in 100 s to a million a second.
                        {"0.01", 0.01},
                        {"1e6", 1e6},
                        {"1000000", 1e6},
                        {"0.0099", std::nullopt},
                        {"1e-20", std::nullopt},
                        {"1000001", std::nullopt},
                        {"1e300", std::nullopt},
                        // However many digits a number has.
                        {"70.0000000000000000000000000000000", 70},
                        {"000000000000000000000000000000000000000000000000070", 70}};
  // Two empty optionals compare equal, so one check serves both kinds of row. Numbers are compared
  // exactly: the parsed text must give the same double as the literal. The quotes in the message
  // make spaces and the empty text visible.
  for (const Case& c : cases) EXPECT_EQ(ParseSpeed(c.text), c.fps) << '"' << c.text << '"';
}

}  // namespace
}  // namespace zor::host
