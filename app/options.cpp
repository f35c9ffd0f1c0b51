#include "app/options.h"

#include <strings.h>

#include <string>
#include <string_view>

#include "app/usage.h"
#include "host/settings/shown.h"
#include "platform/error_text.h"

namespace zor {
namespace {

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
    platform::WriteErrorText(err, "zor: " + what + " (zor --help lists them)\n");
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
    if (!options_ended && AsksForHelp(arg)) {
      std::fputs(UsageText(), out);
      return Flushed(out);
    }
    if (options_ended || !arg.starts_with('-') || arg == "-") {
      // The demo takes no arguments; a palette file is what a file dropped
      // on the program, or opened with it, gives.
      if (palette_argument || !NamesPalette(arg)) return refuse("unknown option " + host::Shown(arg));
      palette_argument = true;
      *palette = arg;
      continue;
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
