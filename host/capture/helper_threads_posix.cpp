/*
 * Counts processors and starts the helpers under a signal mask that new threads inherit from the
 * thread creating them.
 */
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "host/capture/helper_threads.h"

namespace zor::host {

unsigned Processors() { return std::thread::hardware_concurrency(); }

void StartHelpers(const std::function<void()>& start) {
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  start();
  // Puts back the saved mask, so signals the caller had already blocked stay blocked.
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace zor::host
