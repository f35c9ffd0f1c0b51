/*
 * Copies environment variables into a Settings as raw text, with no parsing or checking, so
 * ZOR_FPS=abc arrives here as "abc".
 */
#include "host/settings/settings.h"

#include <cstdlib>

namespace zor::host {

// The character set of the locale the environment names (one half for
// POSIX, one for Windows).
std::string LocaleCharset();

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  // A std::string can't be built from null, which getenv gives for an unset name; the returned
  // copy also outlives later changes to the environment.
  return value != nullptr ? value : "";
}

}  // namespace

Settings ReadSettings() {
  Settings settings;
  settings.video = Variable("ZOR_VIDEO");
  settings.record = Variable("ZOR_RECORD");
  settings.fps = Variable("ZOR_FPS");
  settings.scale = Variable("ZOR_SCALE");
  settings.terminal_graphics = Variable("ZOR_TERMINAL_GRAPHICS");
  settings.term = Variable("TERM");
  settings.colorterm = Variable("COLORTERM");
  // On POSIX this briefly switches the whole process's LC_CTYPE and restores it, so no other
  // thread should be using the locale meanwhile.
  settings.charset = LocaleCharset();
  settings.display = Variable("DISPLAY");
  settings.wayland_display = Variable("WAYLAND_DISPLAY");
  settings.runtime_dir = Variable("XDG_RUNTIME_DIR");
  settings.video_driver = Variable("SDL_VIDEODRIVER");
  settings.gl_software = Variable("LIBGL_ALWAYS_SOFTWARE");
  settings.capture_dir = Variable("ZOR_CAPTURE_DIR");
  settings.config_home = Variable("XDG_CONFIG_HOME");
  settings.home = Variable("HOME");
  return settings;
}

}  // namespace zor::host
