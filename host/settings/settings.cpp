#include "host/settings/settings.h"

namespace zor::host {

// The character set of the locale the environment names, and a variable's
// value as UTF-8, "" when unset (one half for POSIX, one for Windows).
std::string LocaleCharset();
std::string Variable(const char* name);

Settings ReadSettings() {
  Settings settings;
  settings.video = Variable("ZOR_VIDEO");
  settings.record = Variable("ZOR_RECORD");
  settings.fps = Variable("ZOR_FPS");
  settings.scale = Variable("ZOR_SCALE");
  settings.terminal_graphics = Variable("ZOR_TERMINAL_GRAPHICS");
  settings.term = Variable("TERM");
  settings.colorterm = Variable("COLORTERM");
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
