// Starting the encoder's helper threads: one half for POSIX, one for
// Windows, and one for the web page, which has none.
#pragma once

#include <functional>

namespace zor::host {

// Runs `start`, which starts the helpers. On POSIX they start with every
// signal blocked, so that the run's handlers (break, window size, terminal
// stop) run on its own thread; Windows has no such signals.
void StartHelpers(const std::function<void()>& start);

// The processors the run may spread its work over: the machine's, or 1
// where the run has no threads but its own (the web page).
unsigned Processors();

}  // namespace zor::host
