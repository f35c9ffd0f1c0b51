// The POSIX terminal: /dev/tty through termios, poll and the signals.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <vector>

#include "host/terminal/tty.h"
#include "platform/fatal_cleanup.h"

namespace zor::host {

struct Tty::Saved {
  termios settings{};
  struct SavedHandler {
    int signal;
    bool installed;
    struct sigaction action;
  };
  std::vector<SavedHandler> handlers;  // the ones installed by Open
  std::unique_ptr<uint8_t[]> alt_stack;
  bool alt_stack_installed = false;
  stack_t alt_stack_found{};
};

namespace {

// The signals that stop the process: the terminal is put back while it is
// stopped and taken again when it goes on (SIGCONT).
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr std::size_t kAltStackBytes = 64 * 1024;
// How long a signal handler waits for a terminal that takes nothing.
constexpr double kSignalWriteSeconds = 1.0;

// What a signal handler needs to put the terminal back and take it again. A
// handler is given no argument, so this one record is shared by the
// process; only the armed Tty writes it, and the handlers only read it,
// but for `retaken`, which counts the times the terminal was taken again.
struct SignalRestore {
  volatile sig_atomic_t fd = -1;
  volatile sig_atomic_t escapes_used = 0;
  volatile sig_atomic_t alternate_screen = 0;
  volatile sig_atomic_t cursor_hidden = 0;
  volatile sig_atomic_t raw = 0;
  volatile sig_atomic_t retaken = 0;
  volatile sig_atomic_t stopping = 0;  // put back for a stop, not yet taken again
  volatile sig_atomic_t title_pushed = 0;
  volatile sig_atomic_t palette_set = 0;  // OSC 4 changed the terminal's colours
  termios saved{};
  termios raw_settings{};
};
SignalRestore signal_restore;

// CAN ends an escape sequence that a signal cut short; then synchronized
// output ends and the default colours come back.
constexpr char kAbandon[] = "\x18\x1b[?2026l\x1b[0m";
constexpr char kResetColours[] = "\x1b[0m";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kMainScreen[] = "\x1b[?1049l";
constexpr char kAlternateScreen[] = "\x1b[?1049h";
constexpr char kPopTitle[] = "\x1b[23;0t";
constexpr char kResetPalette[] = "\x1b]104\x1b\\";

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Async-signal-safe: writes all of `text`, waiting while the terminal is
// full, and gives up at `deadline_s` (on the monotonic clock).
void WriteAll(int fd, const char* text, std::size_t length, double deadline_s) {
  while (length > 0) {
    ssize_t n = write(fd, text, length);
    if (n > 0) {
      text += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const double left_s = deadline_s - MonotonicSeconds();
    if (n >= 0 || errno != EAGAIN || left_s <= 0) return;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, std::min(100, static_cast<int>(left_s * 1000) + 1));
  }
}

// Async-signal-safe: appends `text` to the `length` bytes in `buffer`.
template <std::size_t N>
void Append(char (&buffer)[N], std::size_t& length, const char* text) {
  for (; *text && length < N; ++text) buffer[length++] = *text;
}

// Async-signal-safe: the escape sequences that undo what was changed, all
// in one write that gives up at `deadline_s`, then the saved settings.
void RestoreTerminal(bool abandon_partial, double deadline_s) {
  int fd = signal_restore.fd;
  if (fd < 0) return;
  if (signal_restore.escapes_used) {
    char sequences[64];
    std::size_t length = 0;
    Append(sequences, length, abandon_partial ? kAbandon : kResetColours);
    if (signal_restore.cursor_hidden) Append(sequences, length, kShowCursor);
    if (signal_restore.alternate_screen) Append(sequences, length, kMainScreen);
    if (signal_restore.title_pushed) Append(sequences, length, kPopTitle);
    if (signal_restore.palette_set) Append(sequences, length, kResetPalette);
    WriteAll(fd, sequences, length, deadline_s);
  }
  tcsetattr(fd, TCSANOW, &signal_restore.saved);
}

// Async-signal-safe: raw input again, and the screen and cursor as the host
// had them. What the screen showed is gone; the host redraws it all.
void RetakeTerminal() {
  int fd = signal_restore.fd;
  if (fd < 0) return;
  if (signal_restore.raw) tcsetattr(fd, TCSANOW, &signal_restore.raw_settings);
  if (signal_restore.escapes_used) {
    char sequences[32];
    std::size_t length = 0;
    if (signal_restore.alternate_screen) Append(sequences, length, kAlternateScreen);
    if (signal_restore.cursor_hidden) Append(sequences, length, kHideCursor);
    WriteAll(fd, sequences, length, MonotonicSeconds() + kSignalWriteSeconds);
  }
  // The title and the palette were put back with the rest; the host sets them again.
  signal_restore.title_pushed = 0;
  signal_restore.palette_set = 0;
  signal_restore.stopping = 0;
  signal_restore.retaken = signal_restore.retaken + 1;
}

// Async-signal-safe: stops the process by `signal` as its default action
// would, then puts this handler back once the process goes on.
void StopBy(int signal) {
  struct sigaction stop {
  }, mine{};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signal, &stop, &mine);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal);  // stopped here until SIGCONT
  sigaction(signal, &mine, nullptr);
}

// The terminal's part of the handler of the signals that end the process
// at once (platform::FatalCleanup, which then ends it).
void RestoreOnFatalSignal() {
  RestoreTerminal(true, MonotonicSeconds() + kSignalWriteSeconds);
  signal_restore.fd = -1;
}

void OnStopSignal(int signal) {
  int saved_errno = errno;
  // What the kernel still holds for a picture on the alternate screen is
  // dropped (the rest of an image would be text on the shell's screen);
  // text streamed on the main screen is the shell's as much as ours, and
  // goes out. Only the foreground may do this without being stopped for it.
  const int fd = signal_restore.fd;
  if (fd >= 0 && signal_restore.alternate_screen && tcgetpgrp(fd) == getpgrp()) tcflush(fd, TCOFLUSH);
  RestoreTerminal(true, MonotonicSeconds() + kSignalWriteSeconds);
  signal_restore.stopping = 1;
  StopBy(signal);
  // A process group that no shell controls (an orphan) is not stopped: the
  // kernel drops the signal, no SIGCONT comes, and the run simply goes on.
  if (signal_restore.stopping) RetakeTerminal();
  errno = saved_errno;
}

void OnContinue(int) {
  int saved_errno = errno;
  int fd = signal_restore.fd;
  if (fd >= 0 && tcgetpgrp(fd) != getpgrp()) {
    // Sent on in the background: the terminal belongs to another job, so
    // stop again as a background job that wants it does, until brought back.
    StopBy(SIGTTOU);
  } else {
    RetakeTerminal();
  }
  errno = saved_errno;
}

// The handler for `signal`, one of the stop signals or SIGCONT.
void (*HandlerFor(int signal))(int) { return signal == SIGCONT ? OnContinue : OnStopSignal; }

}  // namespace

bool Tty::Available() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

Tty::Tty() : saved_(std::make_unique<Saved>()) {}

Tty::~Tty() {
  Restore();
  if (fd_ >= 0) close(fd_);
}

bool Tty::Open() {
  if (fd_ >= 0) return true;
  fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return false;
  if (tcgetattr(fd_, &saved_->settings) != 0) return true;  // not a terminal after all: output only

  signal_restore.saved = saved_->settings;
  signal_restore.escapes_used = 0;
  signal_restore.alternate_screen = 0;
  signal_restore.cursor_hidden = 0;
  signal_restore.raw = 0;
  signal_restore.title_pushed = 0;
  signal_restore.palette_set = 0;
  signal_restore.fd = fd_;
  retaken_seen_ = flushed_retaken_ = signal_restore.retaken;

  // The signals that end the process at once put the terminal back through
  // the one handler that also removes what the run leaves.
  platform::FatalCleanup::SetRestore(RestoreOnFatalSignal);
  // A stack of their own lets the handlers run after a stack overflow.
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    saved_->alt_stack = std::make_unique<uint8_t[]>(kAltStackBytes);
    stack_t mine{};
    mine.ss_sp = saved_->alt_stack.get();
    mine.ss_size = kAltStackBytes;
    saved_->alt_stack_installed = sigaltstack(&mine, &saved_->alt_stack_found) == 0;
  }
  std::vector<int> signals(std::begin(kStopSignals), std::end(kStopSignals));
  signals.push_back(SIGCONT);
  saved_->handlers.clear();
  for (int signal : signals) {
    Saved::SavedHandler saved{signal, false, {}};
    // One that is ignored stays ignored: it does not stop us.
    if (sigaction(signal, nullptr, &saved.action) != 0 || saved.action.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = HandlerFor(signal);
    sigemptyset(&handler.sa_mask);
    // The handlers stay, and interrupted calls go on.
    handler.sa_flags = SA_ONSTACK | SA_RESTART;
    saved.installed = sigaction(signal, &handler, nullptr) == 0;
    if (saved.installed) saved_->handlers.push_back(saved);
  }

  termios raw = saved_->settings;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  // The signal keys stay: Ctrl+C (SIGINT) and Ctrl+\ (SIGQUIT) end the run,
  // Ctrl+Z (SIGTSTP) stops it, as in any other program of the terminal.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // Output as it is written: every line the host sends ends in CR LF of
  // its own, and the kernel's look at each byte of a picture for a newline
  // to widen cost more than the write itself.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cc[VMIN] = 1;  // so that a read of nothing waiting fails with EAGAIN, and 0 is the end
  raw.c_cc[VTIME] = 0;
  signal_restore.raw_settings = raw;
  raw_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
  signal_restore.raw = raw_;
  return true;
}

bool Tty::IsOpen() const { return fd_ >= 0; }

double Tty::Now() {
  // Called twice a frame, in a loop of a microsecond or so a frame: the
  // coarse clock costs a fraction of the precise one, and its few
  // milliseconds of resolution are plenty at 30 pictures a second.
  timespec now{};
#ifdef CLOCK_MONOTONIC_COARSE
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
#else
  clock_gettime(CLOCK_MONOTONIC, &now);
#endif
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool Tty::Wait(double seconds, bool for_output) {
  // Never negative: a timeout past what timespec holds would make ppoll fail at once.
  seconds = std::clamp(seconds, 0.0, 3600.0);
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(seconds);
  timeout.tv_nsec = static_cast<long>((seconds - static_cast<double>(timeout.tv_sec)) * 1e9);
  pollfd p{fd_, static_cast<short>(POLLIN | (for_output ? POLLOUT : 0)), 0};
  return ppoll(&p, 1, &timeout, nullptr) > 0;
}

bool Tty::Size(int* columns, int* rows) const {
  winsize size{};
  if (fd_ < 0 || ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

bool Tty::PixelSize(int* width, int* height) const {
  winsize size{};
  if (fd_ < 0 || ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_xpixel == 0 || size.ws_ypixel == 0)
    return false;
  *width = size.ws_xpixel;
  *height = size.ws_ypixel;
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

std::optional<bool> Tty::ConsoleTakesEscapes() const { return std::nullopt; }

bool Tty::ReadKeyEvents(platform::KeyboardBuffer&, int*) { return true; }

bool Tty::DropIfRetaken() {
  const sig_atomic_t count = signal_restore.retaken;
  if (count == flushed_retaken_) return false;
  flushed_retaken_ = count;
  // Queued before a stop: it belongs to a picture the terminal no longer
  // shows, and would start in the middle of a sequence.
  output_.clear();
  sent_ = 0;
  return true;
}

bool Tty::Flush() {
  while (sent_ < output_.size()) {
    // Checked before each write: the process may have been stopped during the last.
    if (DropIfRetaken()) break;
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
    const double until = std::min(last_progress + stall_seconds, deadline_s_);
    if (now >= until) return false;
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, std::clamp(static_cast<int>((until - now) * 1000) + 1, 1, 50));
  }
}

void Tty::SetDeadline(double seconds_from_now) {
  deadline_s_ = std::min(deadline_s_, MonotonicSeconds() + seconds_from_now);
}

bool Tty::Retaken() {
  const sig_atomic_t count = signal_restore.retaken;
  if (count == retaken_seen_) return false;
  retaken_seen_ = count;
  flushed_retaken_ = count;
  // What was on its way belongs to the picture that is gone.
  output_.clear();
  sent_ = 0;
  return true;
}

void Tty::NoteEscapesUsed() { signal_restore.escapes_used = 1; }
void Tty::NoteAlternateScreen(bool on) { signal_restore.alternate_screen = on; }
void Tty::NoteCursorHidden(bool hidden) { signal_restore.cursor_hidden = hidden; }
void Tty::NotePaletteSet(bool set) { signal_restore.palette_set = set; }
void Tty::NoteTitlePushed() {
  signal_restore.escapes_used = 1;
  signal_restore.title_pushed = 1;
}

void Tty::Restore() {
  if (fd_ < 0) return;
  // Flushing and putting back share one deadline: a terminal that takes
  // nothing holds the end up for kRestoreSeconds at most.
  SetDeadline(kRestoreSeconds);
  bool complete = FlushAll(kRestoreSeconds);
  output_.clear();
  sent_ = 0;
  // The restoring sequences get what is left, and one try at least.
  if (raw_) {
    RestoreTerminal(!complete, deadline_s_);
    raw_ = false;
  } else if (signal_restore.fd == fd_) {
    RestoreTerminal(!complete, deadline_s_);
  }
  if (signal_restore.fd == fd_) signal_restore.fd = -1;
  for (const Saved::SavedHandler& saved : saved_->handlers) sigaction(saved.signal, &saved.action, nullptr);
  saved_->handlers.clear();
  if (saved_->alt_stack_installed) {
    sigaltstack(&saved_->alt_stack_found, nullptr);
    saved_->alt_stack_installed = false;
  }
}

}  // namespace zor::host
