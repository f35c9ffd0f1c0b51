// A thread started with every signal blocked: the process's signals go to
// the run's own thread.
#include <signal.h>

#include <functional>
#include <thread>

#include "host/terminal/picture_thread.h"

namespace zor::host {

std::thread StartQuietThread(std::function<void()> body) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread thread(std::move(body));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

}  // namespace zor::host
