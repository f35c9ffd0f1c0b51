#include "app/options.h"

#include <string>
#include <string_view>

#include "app/usage.h"
#include "platform/error_text.h"

namespace zor {
namespace {

// 0 when everything written reached `out`; 1 when it could not (a full disk).
int Flushed(std::FILE* out) { return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1; }

}  // namespace

const char* Version() { return ZOR_VERSION; }

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (AsksForHelp(arg)) {
      std::fputs(UsageText(), out);
      return Flushed(out);
    }
    if (arg == "--version") {
      std::fprintf(out, "zor %s\n", Version());
      return Flushed(out);
    }
    // The demo takes no arguments: anything else is a mistake worth
    // telling, not something to run past.
    platform::WriteErrorText(err,
                             std::string("zor: unknown option ") + argv[i] + " (zor --help lists them)\n");
    return 2;
  }
  return std::nullopt;
}

}  // namespace zor
