// The run's settings from the environment, read once before any host opens
// and handed to the host factories, so that no host reads the environment
// for them: ZOR_VIDEO, ZOR_RECORD, ZOR_FPS, ZOR_SCALE, ZOR_TERMINAL_GRAPHICS,
// TERM, COLORTERM, the locale's character set, the display's names and the
// folders screenshots may go to. OpenHost checks the ZOR_ ones. Each string
// is empty when its variable is unset or set to nothing.
#pragma once

#include <string>

namespace zor::host {

struct Settings {
  std::string video;              // ZOR_VIDEO; empty: the best host available
  std::string record;             // ZOR_RECORD; empty: no recording
  std::string fps;                // ZOR_FPS; empty: the host's own default
  std::string scale;              // ZOR_SCALE; empty: sharp
  std::string terminal_graphics;  // ZOR_TERMINAL_GRAPHICS; empty: auto
  std::string term;               // TERM; empty when unset
  std::string colorterm;          // COLORTERM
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
  std::string capture_dir;  // ZOR_CAPTURE_DIR
  std::string config_home;  // XDG_CONFIG_HOME
  std::string home;         // HOME
};

// The settings as the environment has them now.
Settings ReadSettings();

}  // namespace zor::host
