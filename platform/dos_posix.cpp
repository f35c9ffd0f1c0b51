#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/dos.h"
#include "platform/pc.h"

namespace zor::platform {

struct Dos::SavedSignals {
  bool sigint_valid = false;
  struct sigaction sigint {};
  struct sigaction sigpipe {};
};

Dos::Dos(Pc& pc, StandardHandles& handles, const Clock& clock)
    : pc_(pc), handles_(handles), clock_(clock), saved_(std::make_unique<SavedSignals>()) {}

Dos::~Dos() {
  FlushStdout();
  WriteExplanations();
  if (!break_checking_) SetBreakChecking(true);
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
long StandardHandles::Read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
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
    long n = handles_.Read(0, stdin_buffer_, sizeof stdin_buffer_);
    if (n > 0) {
      stdin_pos_ = 0;
      stdin_len_ = static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd wait{0, POLLIN, 0};
      poll(&wait, 1, -1);
    } else {
      stdin_done_ = true;  // the end, or a closed or unreadable input
    }
  }
  return stdin_buffer_[stdin_pos_++];
}

void Dos::SetBreakChecking(bool on) {
  if (on == break_checking_) return;
  if (!on) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    saved_->sigint_valid = sigaction(SIGINT, &ignore, &saved_->sigint) == 0;
  } else if (saved_->sigint_valid) {
    sigaction(SIGINT, &saved_->sigint, nullptr);
    saved_->sigint_valid = false;
  }
  break_checking_ = on;
}

}  // namespace zor::platform
