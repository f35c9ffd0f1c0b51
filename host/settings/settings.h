// The run's settings from the environment, read once before any host opens
// and handed to the host factories, so that no host reads the environment
// for them: ZOR_VIDEO, ZOR_RECORD, ZOR_FPS, ZOR_SCALE, ZOR_TERMINAL_GRAPHICS,
// TERM, COLORTERM and the locale's character set. OpenHost checks them.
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
};

// The settings as the environment has them now.
Settings ReadSettings();

}  // namespace zor::host
