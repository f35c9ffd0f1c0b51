// The run's start, its two ways of ending, and the fatal error report.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "run/errors.h"

namespace zor {

// The exit statuses of a run: the demo's own end (Esc, a closed screen, the
// end of redirected input); an end in a fatal report (a recording that
// failed counts as one too); a setting or option refused before any run.
// A request to end by a signal ends the process by that signal instead.
inline constexpr int kExitEnded = 0;
inline constexpr int kExitFatal = 1;
inline constexpr int kExitRefused = 2;

// Thrown by EndRun to leave the demo's code; main() returns its exit code.
// Tests catch it to inspect the PC after a whole run.
struct RunEnded {
  int exit_code = kExitEnded;
};

// Binds the PC the run uses, records its display state, console flags and
// break setting, and switches break checking off. Called once, first.
void BeginRun(platform::Pc& pc);
// The PC bound by BeginRun; the demo's services reach the hardware through it.
platform::Pc& ThePc();
// Whether standard input was the console when the run began.
bool StdinIsConsoleForRun();

// The orderly end: closes the files left open, restores whatever of the
// display and the break setting the run changed, lets the host leave, and
// ends the run with kExitEnded.
[[noreturn]] void EndRun();
// Writes the report for `code` to standard output, then ends the run as
// EndRun does, with the key prompt when the run is interactive, and with
// kExitFatal: a script or a launcher can tell the failure from a run that
// worked, though the screen is the same as on the PC.
[[noreturn]] void RaiseFatalError(int code, ErrorSite site);

}  // namespace zor
