// Ctrl+Z in the terminal a window was started from (SIGTSTP): the window
// says in its title that the run is stopped before the process stops, and
// names its speed again once it goes on (fg, SIGCONT).
#pragma once

#include <csignal>

namespace zor::host {

class StopRequests {
 public:
  // Catches SIGTSTP for as long as it lives, unless the process was started
  // with it ignored (a shell without job control), which stays so.
  StopRequests();
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  // True once for each SIGTSTP since the last call.
  bool Take();
  // Stops the process as SIGTSTP would have; returns once it goes on.
  static void StopNow();

 private:
  bool installed_ = false;
  struct sigaction saved_ {};
};

}  // namespace zor::host
