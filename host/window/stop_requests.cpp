#include "host/window/stop_requests.h"

#include <signal.h>

namespace zor::host {
namespace {

// What the handler can reach: a flag, the one process-wide record of the
// window host's stop requests.
volatile sig_atomic_t stop_asked = 0;

void NoteStop(int) { stop_asked = 1; }

}  // namespace

StopRequests::StopRequests() {
  struct sigaction now {};
  if (sigaction(SIGTSTP, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
  struct sigaction note {};
  note.sa_handler = NoteStop;
  sigemptyset(&note.sa_mask);
  note.sa_flags = SA_RESTART;
  installed_ = sigaction(SIGTSTP, &note, &saved_) == 0;
}

StopRequests::~StopRequests() {
  if (installed_) sigaction(SIGTSTP, &saved_, nullptr);
  stop_asked = 0;
}

bool StopRequests::Take() {
  if (stop_asked == 0) return false;
  stop_asked = 0;
  return true;
}

void StopRequests::StopNow() { raise(SIGSTOP); }

}  // namespace zor::host
