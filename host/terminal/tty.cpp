#include "host/terminal/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>

namespace zor::host {
namespace {

// The signals that end the process and after which the terminal must still
// be put back: the ways to be told to stop, and the crashes.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS,
                                 SIGFPE,  SIGILL, SIGABRT, SIGSYS,  SIGTRAP};
constexpr std::size_t kAltStackBytes = 64 * 1024;

// What a signal handler needs to put the terminal back. A handler is given
// no argument, so this one record is shared by the process; only the armed
// Tty writes it, and the handler only reads it.
struct SignalRestore {
  volatile sig_atomic_t fd = -1;
  volatile sig_atomic_t escapes_used = 0;
  volatile sig_atomic_t alternate_screen = 0;
  volatile sig_atomic_t cursor_hidden = 0;
  termios saved{};
};
SignalRestore signal_restore;

// CAN ends an escape sequence that a signal cut short; then synchronized
// output ends and the default colours come back.
constexpr char kAbandon[] = "\x18\x1b[?2026l\x1b[0m";
constexpr char kResetColours[] = "\x1b[0m";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kMainScreen[] = "\x1b[?1049l";

// Async-signal-safe: writes all of `text`, waiting a little while the
// terminal is full, and gives up on one that takes nothing for a second.
void WriteAll(int fd, const char* text, std::size_t length) {
  int stalls = 0;
  while (length > 0) {
    ssize_t n = write(fd, text, length);
    if (n > 0) {
      text += n;
      length -= static_cast<std::size_t>(n);
      stalls = 0;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && stalls++ < 10) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

// Async-signal-safe: the escape sequences that undo what was changed, then
// the saved settings.
void RestoreTerminal(bool abandon_partial) {
  int fd = signal_restore.fd;
  if (fd < 0) return;
  if (signal_restore.escapes_used) {
    if (abandon_partial) {
      WriteAll(fd, kAbandon, sizeof kAbandon - 1);
    } else {
      WriteAll(fd, kResetColours, sizeof kResetColours - 1);
    }
    if (signal_restore.cursor_hidden) WriteAll(fd, kShowCursor, sizeof kShowCursor - 1);
    if (signal_restore.alternate_screen) WriteAll(fd, kMainScreen, sizeof kMainScreen - 1);
  }
  tcsetattr(fd, TCSANOW, &signal_restore.saved);
}

void OnFatalSignal(int signal) {
  int saved_errno = errno;
  RestoreTerminal(true);
  signal_restore.fd = -1;
  // SA_RESETHAND has put the default action back: the signal raised again
  // ends the process as it would have without this handler.
  raise(signal);
  errno = saved_errno;
}

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

bool Tty::Available() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

Tty::~Tty() {
  Restore();
  if (fd_ >= 0) close(fd_);
}

bool Tty::Open() {
  if (fd_ >= 0) return true;
  fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return false;
  if (tcgetattr(fd_, &saved_) != 0) return true;  // not a terminal after all: output only

  signal_restore.saved = saved_;
  signal_restore.escapes_used = 0;
  signal_restore.alternate_screen = 0;
  signal_restore.cursor_hidden = 0;
  signal_restore.fd = fd_;

  // A stack of their own lets the handlers run after a stack overflow.
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    alt_stack_ = std::make_unique<uint8_t[]>(kAltStackBytes);
    stack_t mine{};
    mine.ss_sp = alt_stack_.get();
    mine.ss_size = kAltStackBytes;
    alt_stack_installed_ = sigaltstack(&mine, &saved_alt_stack_) == 0;
  }
  static_assert(std::size(kFatalSignals) == sizeof saved_handlers_ / sizeof saved_handlers_[0]);
  int i = 0;
  for (int signal : kFatalSignals) {
    SavedHandler& saved = saved_handlers_[i++];
    saved.signal = signal;
    saved.installed = false;
    if (sigaction(signal, nullptr, &saved.action) != 0 || saved.action.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = OnFatalSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESETHAND | SA_ONSTACK;
    saved.installed = sigaction(signal, &handler, nullptr) == 0;
  }

  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;  // so that a read of nothing waiting fails with EAGAIN, and 0 is the end
  raw.c_cc[VTIME] = 0;
  raw_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
  return true;
}

bool Tty::Size(int* columns, int* rows) const {
  winsize size{};
  if (fd_ < 0 || ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

long Tty::Read(uint8_t* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = read(fd_, buffer, size);
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return -1;
  }
}

bool Tty::Flush() {
  while (sent_ < output_.size()) {
    ssize_t n = write(fd_, output_.data() + sent_, output_.size() - sent_);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return false;
    } else {
      sent_ = output_.size();  // the terminal is gone: nothing more to show
    }
  }
  output_.clear();
  sent_ = 0;
  return true;
}

bool Tty::FlushAll(double stall_seconds) {
  double last_progress = MonotonicSeconds();
  for (;;) {
    std::size_t before = sent_;
    if (Flush()) return true;
    double now = MonotonicSeconds();
    if (sent_ != before) last_progress = now;
    if (now - last_progress >= stall_seconds) return false;
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, 50);
  }
}

void Tty::NoteEscapesUsed() { signal_restore.escapes_used = 1; }
void Tty::NoteAlternateScreen(bool on) { signal_restore.alternate_screen = on; }
void Tty::NoteCursorHidden(bool hidden) { signal_restore.cursor_hidden = hidden; }

void Tty::Restore() {
  if (fd_ < 0) return;
  bool complete = FlushAll(2.0);
  output_.clear();
  sent_ = 0;
  if (raw_) {
    RestoreTerminal(!complete);
    raw_ = false;
  } else if (signal_restore.fd == fd_) {
    RestoreTerminal(!complete);
  }
  if (signal_restore.fd == fd_) signal_restore.fd = -1;
  for (SavedHandler& saved : saved_handlers_) {
    if (saved.installed) sigaction(saved.signal, &saved.action, nullptr);
    saved.installed = false;
  }
  if (alt_stack_installed_) {
    sigaltstack(&saved_alt_stack_, nullptr);
    alt_stack_installed_ = false;
  }
}

}  // namespace zor::host
