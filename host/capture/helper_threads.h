// Starting the encoder's helper threads: one half for POSIX and one for
// Windows.
#pragma once

#include <functional>

namespace zor::host {

// Runs `start`, which starts the helpers. On POSIX they start with every
// signal blocked, so that the run's handlers (break, window size, terminal
// stop) run on its own thread; Windows has no such signals.
void StartHelpers(const std::function<void()>& start);

}  // namespace zor::host
