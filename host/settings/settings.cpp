/*
 * Gathers the run's settings as text and turns them into typed values. ReadSettings fills a
 * RawSettings from environment variables and judges none of them; ParseSettings then takes that
 * struct, which a caller may have changed in between, and builds a Settings from it or stops with
 * a message. The small matchers it calls turn a word into an enum value, and on an unknown word
 * return false with their output left as it was. No state is kept from one call to the next.
 */
#include "host/settings/settings.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>

#include "host/settings/shown.h"
#include "platform/speed.h"

namespace zor::host {

// The character set of the locale the environment names, and one variable
// of the environment ("" when unset): one half for POSIX, one for Windows.
std::string LocaleCharset();
std::string EnvironmentVariable(const char* name);
// Why this system cannot show the picture as `choice` asks, after the
// "NAME=value" that starts the message; "" when it can.
std::string GraphicsRefusal(GraphicsChoice choice);

namespace {

bool EndsWith(const std::string& path, const char* suffix) {
  const std::size_t n = std::char_traits<char>::length(suffix);
  // The path must be longer than the suffix, which keeps the subtraction inside the string and
  // refuses a bare ".png". For "a.PNG", size 5 and n 4, the comparison starts at offset 1 and
  // matches, since case is ignored.
  return path.size() > n && strcasecmp(path.c_str() + path.size() - n, suffix) == 0;
}

// "NAME=value" as a message starts with.
std::string Given(const RawSetting& setting) { return setting.name + "=" + Shown(setting.value); }

bool VideoNamed(std::string_view value, Video* video) {
  // Comparing against VideoName keeps the two directions in step. kBest's name is "", so an unset
  // variable matches it on the first turn.
  for (Video each : {Video::kBest, Video::kWindow, Video::kTerminal, Video::kNone}) {
    if (value == VideoName(each)) {
      *video = each;
      return true;
    }
  }
  return false;
}

bool ScalingNamed(std::string_view value, Scaling* scaling) {
  if (value.empty() || value == "sharp") {
    *scaling = Scaling::kSharp;
  } else if (value == "integer") {
    *scaling = Scaling::kInteger;
  } else {
    return false;
  }
  return true;
}

bool GraphicsChoiceNamed(std::string_view value, GraphicsChoice* choice) {
  if (value.empty() || value == "auto") {
    *choice = GraphicsChoice::kAuto;
  } else if (value == "blocks") {
    *choice = GraphicsChoice::kBlocks;
  } else if (value == "sixel") {
    *choice = GraphicsChoice::kSixel;
  } else if (value == "kitty") {
    *choice = GraphicsChoice::kKitty;
  } else if (value == "kitty-direct") {
    *choice = GraphicsChoice::kKittyDirect;
  } else {
    return false;
  }
  return true;
}

}  // namespace

RawSettings ReadSettings() {
  RawSettings raw;
  // Only the value is replaced. The name each setting already carries stays, because Given puts it
  // at the start of a refusal.
  for (RawSetting* setting : {&raw.video, &raw.record, &raw.fps, &raw.scale, &raw.terminal_graphics})
    setting->value = EnvironmentVariable(setting->name.c_str());
  raw.term = EnvironmentVariable("TERM");
  raw.colorterm = EnvironmentVariable("COLORTERM");
  raw.charset = LocaleCharset();
  raw.display = EnvironmentVariable("DISPLAY");
  raw.wayland_display = EnvironmentVariable("WAYLAND_DISPLAY");
  raw.runtime_dir = EnvironmentVariable("XDG_RUNTIME_DIR");
  raw.video_driver = EnvironmentVariable("SDL_VIDEODRIVER");
  raw.gl_software = EnvironmentVariable("LIBGL_ALWAYS_SOFTWARE");
  raw.capture_dir = EnvironmentVariable("ZOR_CAPTURE_DIR");
  raw.config_home = EnvironmentVariable("XDG_CONFIG_HOME");
  raw.home = EnvironmentVariable("HOME");
  return raw;
}

std::string_view VideoName(Video video) {
  switch (video) {
    case Video::kWindow:
      return "window";
    case Video::kTerminal:
      return "terminal";
    case Video::kNone:
      return "none";
    case Video::kBest:
      break;
  }
  // Reached for kBest; VideoNamed and the host choice both rely on the empty name meaning no
  // particular host.
  return "";
}

std::optional<double> ParseSpeed(std::string_view text) {
  if (text == "max") return platform::kMaxSpeed;
  // strtod would take leading blanks, "inf", "nan" and hexadecimal; only a
  // plain decimal number is a speed, however many digits it has.
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    if (!allowed) return std::nullopt;
  }
  // strtod needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  // The whole text must be consumed: "1e3" is, while "1-2" passes the character check but stops at
  // the minus. The range tests are negated so that a value that compares false with everything is
  // refused too.
  if (end != copy.c_str() + copy.size() || errno == ERANGE || !(value >= platform::kSlowestSpeed) ||
      !(value <= platform::kFastestSpeed)) {
    return std::nullopt;
  }
  return value;
}

std::optional<Settings> ParseSettings(const RawSettings& raw, std::string* error) {
  Settings settings;
  // Checked in this order; the first refusal is the one told.
  if (!VideoNamed(raw.video.value, &settings.video)) {
    *error = Given(raw.video) + " is not a known video host (known: window, terminal, none)";
    return std::nullopt;
  }
  if (!ScalingNamed(raw.scale.value, &settings.scale)) {
    *error = Given(raw.scale) + " is not a known scaling (known: sharp, integer)";
    return std::nullopt;
  }
  if (!GraphicsChoiceNamed(raw.terminal_graphics.value, &settings.terminal_graphics)) {
    *error = Given(raw.terminal_graphics) +
             " is not a known way to show the picture (known: auto, sixel, kitty, kitty-direct, blocks)";
    return std::nullopt;
  }
  // Needs the typed choice, so it comes after the name has been matched.
  if (const std::string refusal = GraphicsRefusal(settings.terminal_graphics); !refusal.empty()) {
    *error = Given(raw.terminal_graphics) + refusal;
    return std::nullopt;
  }
  if (!raw.fps.value.empty()) {
    settings.fps = ParseSpeed(raw.fps.value);
    // Tests whether a speed was parsed, not what its value is.
    if (!settings.fps) {
      *error = Given(raw.fps) + " is not a speed (a number of frames a second from " +
               platform::SpeedName(platform::kSlowestSpeed) + " to " +
               platform::SpeedName(platform::kFastestSpeed) + ", or max)";
      return std::nullopt;
    }
  }
  settings.record = raw.record.value;
  if (!settings.record.empty()) {
    if (EndsWith(settings.record, ".png")) {
      settings.record_format = RecordFormat::kApng;
    } else if (EndsWith(settings.record, ".gif")) {
      settings.record_format = RecordFormat::kGif;
    } else {
      *error = Given(raw.record) + " does not name a .gif or .png file";
      return std::nullopt;
    }
  }
  // From here on values are copied unchecked, so no message can refuse them.
  settings.fullscreen = raw.fullscreen;
  settings.term = raw.term;
  settings.colorterm = raw.colorterm;
  settings.charset = raw.charset;
  settings.display = raw.display;
  settings.wayland_display = raw.wayland_display;
  settings.runtime_dir = raw.runtime_dir;
  settings.video_driver = raw.video_driver;
  settings.gl_software = raw.gl_software;
  settings.capture_dir = raw.capture_dir;
  settings.config_home = raw.config_home;
  settings.home = raw.home;
  return settings;
}

}  // namespace zor::host
