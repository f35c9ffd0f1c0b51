// The run's settings: read once before any host opens, from the environment
// (ReadSettings) and the command line over it, then checked and turned into
// typed values (ParseSettings) that the host factories and the recording
// take, so that no host reads the environment or parses a setting. The
// environment's part: the program's own variables, TERM, COLORTERM, the
// locale's character set, the display's names and the folders screenshots
// may go to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zor::host {

// How the window's picture fills it: kSharp, the largest 4:3 rectangle that
// fits, drawn from a whole-number enlargement with a linear filter for the
// rest; kInteger, whole steps only, each pixel a block of equal size.
enum class Scaling { kSharp, kInteger };

// How a terminal is asked to show mode 13h; kAuto asks the terminal. kKitty
// hands the pictures over in shared memory where the terminal can read it,
// kKittyDirect always through the terminal's input.
enum class GraphicsChoice { kAuto, kBlocks, kSixel, kKitty, kKittyDirect };

// The host the run asks for; kBest: the best that may serve here.
enum class Video { kBest, kWindow, kTerminal, kNone };

// The kinds of file a recording is written as.
enum class RecordFormat { kGif, kApng };

// One setting as given: its text (empty when not given, or given empty) and
// the name a message calls it by, the variable's or the option's.
struct RawSetting {
  std::string value;
  std::string name;
};

// The settings as the environment and the command line give them; each of
// the program's own named after its variable until an option takes its place.
struct RawSettings {
  RawSetting video{"", "ZOR_VIDEO"};
  RawSetting record{"", "ZOR_RECORD"};
  RawSetting fps{"", "ZOR_FPS"};
  RawSetting scale{"", "ZOR_SCALE"};
  RawSetting terminal_graphics{"", "ZOR_TERMINAL_GRAPHICS"};
  bool fullscreen = false;
  std::string term;       // TERM; empty when unset
  std::string colorterm;  // COLORTERM
  // The character set of the locale the environment names for character
  // types (LC_ALL, LC_CTYPE, LANG): "UTF-8", "ANSI_X3.4-1968", ...
  std::string charset = "UTF-8";
  // Where the window may open.
  std::string display;          // DISPLAY: the X server
  std::string wayland_display;  // WAYLAND_DISPLAY: the compositor's socket
  std::string runtime_dir;      // XDG_RUNTIME_DIR: the folder of a relative WAYLAND_DISPLAY
  std::string video_driver;     // SDL_VIDEODRIVER: the user's choice for SDL
  std::string gl_software;      // LIBGL_ALWAYS_SOFTWARE: Mesa told to draw on the processor
  // Where screenshots go.
  std::string capture_dir;  // the program's own capture folder, empty when not given
  std::string config_home;  // XDG_CONFIG_HOME
  std::string home;         // HOME
};

// The settings, checked.
struct Settings {
  Video video = Video::kBest;
  std::string record;  // the recording's path; empty: no recording
  RecordFormat record_format = RecordFormat::kApng;
  // Frames a second the PC starts at, or platform::kMaxSpeed; none: the
  // host's own default (70 with a screen, max without).
  std::optional<double> fps;
  Scaling scale = Scaling::kSharp;
  GraphicsChoice terminal_graphics = GraphicsChoice::kAuto;
  bool fullscreen = false;  // the window starts filling the screen
  // Passed on as the environment has them (see RawSettings).
  std::string term, colorterm, charset = "UTF-8";
  std::string display, wayland_display, runtime_dir, video_driver, gl_software;
  std::string capture_dir, config_home, home;
};

// The settings as the environment has them now.
RawSettings ReadSettings();

// Checks every setting and returns them typed; on the first one that cannot
// be used, nothing, with one line in `error` naming it and its value (shown
// with control bytes escaped) and what it may be.
std::optional<Settings> ParseSettings(const RawSettings& raw, std::string* error);

// The name of the host `video` asks for ("window", "terminal", "none"), ""
// for kBest.
std::string_view VideoName(Video video);

// "max", or a plain decimal number of any length from platform::kSlowestSpeed
// to platform::kFastestSpeed ("70", "2.5", "1e3", "70.000"); nothing else.
std::optional<double> ParseSpeed(std::string_view text);

}  // namespace zor::host
