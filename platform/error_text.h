// Lines for standard error (or the stream given), written so that they read
// right wherever they go.
#pragma once

#include <cstdio>
#include <string_view>

namespace zor::platform {

// Writes `text` (UTF-8) to `out` at once: on Windows to a console as UTF-16,
// whatever the console's code page, else (a pipe, a file; any POSIX
// stream) as its bytes.
void WriteErrorText(std::FILE* out, std::string_view text);

}  // namespace zor::platform
