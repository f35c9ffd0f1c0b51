// The DOS services on Windows: the standard handles through the system's own
// handles (bytes as they are, no text-mode translation), the local time, and
// the break setting.
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/dos.h"
#include "platform/end_signals.h"
#include "platform/error_text.h"
#include "platform/pc.h"

namespace zor::platform {
namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

struct Dos::SavedSignals {};

Dos::Dos(Pc& pc, StandardHandles& handles, const Clock& clock)
    : pc_(pc), handles_(handles), clock_(clock), saved_(std::make_unique<SavedSignals>()) {}

Dos::~Dos() {
  FlushStdout();
  GuardBrokenPipe(false);
}

ClockReading Clock::Now() const {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return {local.wHour, local.wMinute, local.wSecond, local.wMilliseconds / 10};
}

void ReserveStandardHandles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) == -1) {
      const int null_fd = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
      if (null_fd >= 0 && null_fd != fd) {
        _dup2(null_fd, fd);
        _close(null_fd);
      }
    }
    // Bytes pass as they are: no CR LF translation, no end at a 1Ah byte.
    _setmode(fd, _O_BINARY);
  }
}

bool StandardHandles::IsTerminal(int fd) const {
  // The console only: NUL is a character device too, but not a terminal.
  DWORD mode = 0;
  return GetConsoleMode(HandleOf(fd), &mode) != 0;
}

bool StandardHandles::IsRedirected(int fd) const {
  const DWORD type = GetFileType(HandleOf(fd));
  return type == FILE_TYPE_PIPE || type == FILE_TYPE_DISK;
}

long StandardHandles::Read(int fd, void* buffer, std::size_t size) {
  const HANDLE handle = HandleOf(fd);
  // A pipe is waited on in short slices, so that a request to end the run
  // (Ctrl+C in the console) is seen while the pipe stays open with nothing
  // on it, as an interrupted read, as on POSIX.
  if (GetFileType(handle) == FILE_TYPE_PIPE) {
    for (;;) {
      if (EndSignals::Requested() != 0) {
        errno = EINTR;
        return -1;
      }
      DWORD waiting = 0;
      if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) break;
      Sleep(5);
    }
  }
  DWORD done = 0;
  const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (ReadFile(handle, buffer, wanted, &done, nullptr)) return static_cast<long>(done);
  // A pipe whose writer has gone is the end of the input.
  if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) return 0;
  errno = EIO;
  return -1;
}

long StandardHandles::Write(int fd, const void* buffer, std::size_t size) {
  // Lines for standard error are UTF-8, which a console shows only as UTF-16.
  if (fd == 2 && IsTerminal(fd)) {
    WriteErrorText(stderr, std::string_view(static_cast<const char*>(buffer), size));
    return static_cast<long>(size);
  }
  DWORD done = 0;
  const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (WriteFile(HandleOf(fd), buffer, wanted, &done, nullptr)) return static_cast<long>(done);
  errno = EPIPE;
  return -1;
}

// Windows has no signal for a closed pipe: the write fails and the bytes are
// lost, which is what the guard gives on POSIX.
void Dos::GuardBrokenPipe(bool on) { pipe_guarded_ = on; }

int Dos::ReadStdinByte() {
  while (stdin_pos_ == stdin_len_) {
    if (stdin_done_) return -1;
    if (EndSignals::Requested() != 0) return -1;  // the run is asked to end
    const long n = handles_.Read(0, stdin_buffer_, sizeof stdin_buffer_);
    if (n > 0) {
      stdin_pos_ = 0;
      stdin_len_ = static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      return -1;  // the run is asked to end
    } else {
      stdin_done_ = true;  // the end, or a closed or unreadable input
    }
  }
  return stdin_buffer_[stdin_pos_++];
}

// The run's break setting is recorded and put back; Ctrl+C and Ctrl+Break
// are left to the run's end signals (the console's control events), which
// make them a request to end, as SIGINT is on POSIX.
void Dos::SetBreakChecking(bool on) { break_checking_ = on; }

}  // namespace zor::platform
