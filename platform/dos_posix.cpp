#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/dos.h"
#include "platform/end_signals.h"
#include "platform/pc.h"

namespace zor::platform {

struct Dos::SavedSignals {
  struct sigaction sigpipe {};
};

Dos::Dos(Pc& pc, StandardHandles& handles, const Clock& clock)
    : pc_(pc), handles_(handles), clock_(clock), saved_(std::make_unique<SavedSignals>()) {}

Dos::~Dos() {
  FlushStdout();
  WriteExplanations();
  GuardBrokenPipe(false);
}

ClockReading Clock::Now() const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 10'000'000)};
}

void ReserveStandardHandles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

bool StandardHandles::IsTerminal(int fd) const { return isatty(fd) == 1; }
bool StandardHandles::IsRedirected(int fd) const {
  struct stat st {};
  return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode));
}
long StandardHandles::Read(int fd, void* buffer, std::size_t size) {
  // Waits for input in slices of a tenth of a second, so that a signal that
  // asks the run to end is seen even while the input stays open with
  // nothing on it: then EINTR, as an interrupted read.
  for (;;) {
    if (EndSignals::Requested() != 0) {
      errno = EINTR;
      return -1;
    }
    pollfd wait{fd, POLLIN, 0};
    const int ready = poll(&wait, 1, 100);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;  // ready, at its end, or not a pollable input
  }
  return ::read(fd, buffer, size);
}
long StandardHandles::Write(int fd, const void* buffer, std::size_t size) {
  return ::write(fd, buffer, size);
}

void Dos::GuardBrokenPipe(bool on) {
  if (on == pipe_guarded_) return;
  if (on) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    pipe_guarded_ = sigaction(SIGPIPE, &ignore, &saved_->sigpipe) == 0;
  } else {
    sigaction(SIGPIPE, &saved_->sigpipe, nullptr);
    pipe_guarded_ = false;
  }
}

int Dos::ReadStdinByte() {
  while (stdin_pos_ == stdin_len_) {
    if (stdin_done_) return -1;
    if (EndSignals::Requested() != 0) return -1;  // the run is asked to end
    long n = handles_.Read(0, stdin_buffer_, sizeof stdin_buffer_);
    if (n > 0) {
      stdin_pos_ = 0;
      stdin_len_ = static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd wait{0, POLLIN, 0};
      poll(&wait, 1, 100);
    } else {
      stdin_done_ = true;  // the end, or a closed or unreadable input
    }
  }
  return stdin_buffer_[stdin_pos_++];
}

// The run's break setting is recorded and put back; SIGINT is left to the
// run's end signals, which make it a request to end.
void Dos::SetBreakChecking(bool on) { break_checking_ = on; }

}  // namespace zor::platform
