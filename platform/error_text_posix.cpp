/*
 * Writes by length, so text needs no terminating null, then flushes.
 */
#include "platform/error_text.h"

namespace zor::platform {

void WriteErrorText(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

}  // namespace zor::platform
