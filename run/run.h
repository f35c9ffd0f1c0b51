// The run's start, its two ways of ending, and the fatal error report.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "run/errors.h"

namespace zor {

// Thrown by EndRun to leave the demo's code; main() returns its exit code.
// Tests catch it to inspect the PC after a whole run.
struct RunEnded {
  int exit_code = 0;
};

// Binds the PC the run uses, records its display state, console flags and
// break setting, and switches break checking off. Called once, first.
void BeginRun(platform::Pc& pc);
// The PC bound by BeginRun; the demo's services reach the hardware through it.
platform::Pc& ThePc();
// Whether standard input was the console when the run began.
bool StdinIsConsoleForRun();

// Closes open files, puts the display and the break setting back as far as
// they changed, lets the host leave, and ends the run with exit code 0.
[[noreturn]] void EndRun();
// Writes the report for `code` to standard output, then ends the run through
// EndRun with the key prompt when the run is interactive.
[[noreturn]] void RaiseFatalError(int code, ErrorSite site);

}  // namespace zor
