#include "app/options.h"

#include <strings.h>

#include <string>
#include <string_view>

#include "host/settings/shown.h"

namespace zor {
namespace {

// ZOR_VERSION and ZOR_PALETTE_DIR come from the build: the project's version
// and where `make install` puts the shipped palette.
constexpr char kUsage[] =
    "Usage: zor [OPTION]... [FILE.pal]\n"
    "\n"
    "Rising flames across the bottom of a 320x200, 256-colour screen, in the\n"
    "colours of the palette file zor.pal, until Esc; then three closing lines\n"
    "in 80x25 text. A DOS demo on an emulated PC of its own.\n"
    "\n"
    "Options (--fps 35 or --fps=35), each in place of the variable named:\n"
    "  --video HOST    ZOR_VIDEO: window, terminal or none; unset: a window where\n"
    "                  a graphical display answers, else the terminal, else none\n"
    "                  (keys from standard input, its end ends the run)\n"
    "  --record FILE   ZOR_RECORD: a path ending in .png (an animated PNG, every\n"
    "                  frame) or .gif (an animated GIF, at most 50 frames a second)\n"
    "  --fps N|max     ZOR_FPS: frames a second the emulated PC lets the demo run:\n"
    "                  a number from 0.01 to 1000000, or max (flat out); unset: 70\n"
    "                  in a window or a terminal, max with none\n"
    "  --scale sharp|integer  ZOR_SCALE (window): sharp, as large as the window\n"
    "                  allows, the default; integer, whole multiples of 320x240\n"
    "  --graphics auto|sixel|kitty|kitty-direct|blocks  ZOR_TERMINAL_GRAPHICS\n"
    "                  (terminal): auto, real pixels where the terminal answers\n"
    "                  that it shows images (kitty's protocol or sixel), else half\n"
    "                  blocks, the default; kitty-direct: kitty's protocol without\n"
    "                  shared memory\n"
    "  --capture-dir DIR  ZOR_CAPTURE_DIR: the folder for screenshots; unset: your\n"
    "                  pictures folder, else home\n"
    "  --fullscreen    (window) starts filling the screen\n"
    "  --palette FILE  FILE is the run's zor.pal; so is a lone FILE.pal argument\n"
    "  -h, --help      this text\n"
    "  --version       zor's version\n"
    "\n"
    "Keys:\n"
    "  Esc          ends the demo\n"
    "  Alt+Enter    (window) toggles full screen\n"
    "  Ctrl+F5      (window) saves a screenshot, zor-0001.png, ..., in the\n"
    "               capture folder\n"
    "  Ctrl+F11     slower: the PC's speed a step down (window, terminal)\n"
    "  Ctrl+F12     faster: a step up, to max\n"
    "\n"
    "The palette: zor.pal in the current directory. The installed one is\n"
    "  " ZOR_PALETTE_DIR
    "/zor.pal\n"
    "and the menu entry starts zor in that folder; so does an installed zor\n"
    "started in a folder without a zor.pal.\n";

// The options that take a value, and the setting each gives it to; null for
// the two kept outside the host settings' named ones.
struct ValueOption {
  std::string_view name;
  host::RawSetting host::RawSettings::*setting;
};
constexpr ValueOption kValueOptions[] = {
    {"--video", &host::RawSettings::video},
    {"--record", &host::RawSettings::record},
    {"--fps", &host::RawSettings::fps},
    {"--scale", &host::RawSettings::scale},
    {"--graphics", &host::RawSettings::terminal_graphics},
    {"--capture-dir", nullptr},
    {"--palette", nullptr},
};

bool NamesPalette(std::string_view arg) {
  return arg.size() > 4 && strcasecmp(std::string(arg.substr(arg.size() - 4)).c_str(), ".pal") == 0;
}

// 0 when everything written reached `out`; 1 when it could not (a full disk).
int Flushed(std::FILE* out) { return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1; }

}  // namespace

const char* Version() { return ZOR_VERSION; }

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
                                     host::RawSettings* raw, std::string* palette) {
  const auto refuse = [err](const std::string& what) {
    std::fprintf(err, "zor: %s (zor --help lists them)\n", what.c_str());
    return 2;
  };
  bool options_ended = false;
  bool palette_argument = false;  // the one argument that is not an option has been taken
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    if (options_ended || !arg.starts_with('-') || arg == "-") {
      // The demo takes no arguments; a palette file is what a file dropped
      // on the program, or opened with it, gives.
      if (palette_argument || !NamesPalette(arg)) return refuse("unknown option " + host::Shown(arg));
      palette_argument = true;
      *palette = arg;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, out);
      return Flushed(out);
    }
    if (arg == "--version") {
      std::fprintf(out, "zor %s\n", Version());
      return Flushed(out);
    }
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, equals);
    if (name == "--fullscreen") {
      if (equals != std::string_view::npos) return refuse("option --fullscreen takes no value");
      raw->fullscreen = true;
      continue;
    }
    const ValueOption* option = nullptr;
    for (const ValueOption& each : kValueOptions) {
      if (name == each.name) option = &each;
    }
    // Anything else is a mistake worth telling, not something to run past.
    if (option == nullptr) return refuse("unknown option " + host::Shown(arg));
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    }
    if (value.empty()) return refuse("option " + std::string(name) + " needs a value");
    if (option->setting != nullptr) {
      raw->*(option->setting) = {std::string(value), std::string(name)};
    } else if (name == "--capture-dir") {
      raw->capture_dir = value;
    } else {
      *palette = value;
    }
  }
  return std::nullopt;
}

}  // namespace zor
