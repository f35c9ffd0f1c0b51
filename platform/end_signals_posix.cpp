#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include "platform/end_signals.h"

namespace zor::platform {
namespace {

constexpr int kEndSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int kSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];

// The signal handler's state, the one global of its kind here: a handler is
// handed no object, so what it records has to be reachable without one.
// The handler writes `requested` and the wake pipe; everything else is
// written only by the EndSignals object on the main thread.
struct EndSignalState {
  volatile sig_atomic_t requested = 0;
  // The wake pipe: a byte written at a request makes its read end readable
  // for good, so that every wait from then on ends at once.
  int wake_read = -1, wake_write = -1;
  struct sigaction found[kSignalCount] {};
  bool installed[kSignalCount]{};
};
EndSignalState end_state;

void OnEndSignal(int signal) {
  // The first request is the one the process ends by.
  if (end_state.requested == 0) end_state.requested = signal;
  const int saved_errno = errno;
  if (end_state.wake_write >= 0) {
    const char byte = 1;
    // Non-blocking: a full pipe is already readable.
    [[maybe_unused]] const ssize_t written = write(end_state.wake_write, &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

EndSignals::EndSignals() {
  end_state.requested = 0;
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    end_state.wake_read = wake[0];
    end_state.wake_write = wake[1];
  }
  for (int i = 0; i < kSignalCount; ++i) {
    end_state.installed[i] = false;
    if (sigaction(kEndSignals[i], nullptr, &end_state.found[i]) != 0) continue;
    // Ignored by whoever started us (nohup, a background job): not a way to end this run.
    if (end_state.found[i].sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = OnEndSignal;
    sigemptyset(&handler.sa_mask);
    // Reads and writes go on; waits (poll, sleeps) return early, which is
    // what lets the run notice the request at once.
    handler.sa_flags = SA_RESTART;
    end_state.installed[i] = sigaction(kEndSignals[i], &handler, nullptr) == 0;
  }
}

EndSignals::~EndSignals() {
  for (int i = 0; i < kSignalCount; ++i) {
    if (end_state.installed[i]) sigaction(kEndSignals[i], &end_state.found[i], nullptr);
    end_state.installed[i] = false;
  }
  end_state.requested = 0;
  for (int* fd : {&end_state.wake_read, &end_state.wake_write}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

int EndSignals::Requested() { return end_state.requested; }
int EndSignals::WakeDescriptor() { return end_state.wake_read; }

void EndSignals::EndProcessIfRequested() {
  const int signal = end_state.requested;
  if (signal == 0) return;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal);
}

}  // namespace zor::platform
