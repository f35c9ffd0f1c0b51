// DOS services of the emulated PC: the console, device information for the
// standard handles, the break setting, standard input, and the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zor::platform {

class Pc;

// The local time of day, as the DOS clock gives it.
struct ClockReading {
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockReading Now() const;  // the host's local clock
};

// The host's standard handles, behind a seam so tests can drive them.
class StandardHandles {
 public:
  virtual ~StandardHandles() = default;
  virtual bool IsTerminal(int fd) const;
  // True for a pipe or a regular file, what `|` and `<` give; a terminal,
  // /dev/null or another device is not redirected input.
  virtual bool IsRedirected(int fd) const;
  // Read and write with POSIX semantics (-1 and errno on failure).
  virtual long Read(int fd, void* buffer, std::size_t size);
  virtual long Write(int fd, const void* buffer, std::size_t size);
};

// Standard input and output as the console itself, with no file or pipe
// behind them: the keys come from the keyboard buffer and the text goes to
// the screen. Nothing is ever read, bytes written to standard output are
// dropped, and standard error is the process's own (the page shows its
// lines in its notice area). For a PC whose host stands in for the console
// (the web page, the icon maker, the benchmarks).
class ConsoleHandles final : public StandardHandles {
 public:
  bool IsTerminal(int fd) const override { return fd == 0 || fd == 1; }
  bool IsRedirected(int) const override { return false; }
  long Read(int, void*, std::size_t) override { return 0; }
  long Write(int fd, const void* buffer, std::size_t size) override {
    return fd == 2 ? StandardHandles::Write(fd, buffer, size) : static_cast<long>(size);
  }
};

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no
// file the run opens later takes its place: a closed input then reads as
// used up and a closed output swallows what is written. Called first.
void ReserveStandardHandles();

class Dos {
 public:
  Dos(Pc& pc, StandardHandles& handles, const Clock& clock);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // Device information: is the handle the console? On a host with a screen
  // and keyboard, standard input is unless it is redirected (a menu starts
  // programs with /dev/null there); standard output is when it is a terminal.
  bool StdinIsConsole() const;
  bool StdoutIsConsole() const;

  // One character to standard output: the screen's teletype when standard
  // output is the console, else a byte on file descriptor 1.
  void WriteStdout(uint8_t ch);
  // Flushes bytes written to a redirected standard output.
  void FlushStdout();
  // One byte of standard input, buffered; -1 when it is used up or closed.
  int ReadStdinByte();

  // The break-checking setting. Off means the break keys are keys: the
  // keyboard drops Ctrl+Break and gives Ctrl+C as code 3 (on Windows the
  // console's Ctrl+C too; putting back the first setting restores the
  // handling found at the start). On POSIX systems SIGINT, the terminal's
  // interrupt, is a request to end the run either way (EndSignals).
  bool BreakChecking() const { return break_checking_; }
  void SetBreakChecking(bool on);

  // While the run lasts, a closed pipe on standard output loses the bytes
  // instead of killing the process with SIGPIPE.
  void GuardBrokenPipe(bool on);

  ClockReading TimeOfDay() const { return clock_.Now(); }

  // One line for standard error saying why something outside the demo made
  // it fail or fall back ("zor: " is put before it). Written at once when
  // standard error is not a terminal; otherwise kept until WriteExplanations,
  // so that it is not drawn over the picture on the terminal's screen. An
  // empty `why` writes nothing; its control characters and bytes that are
  // not UTF-8 are shown as \xHH (Shown).
  void Explain(const std::string& why);
  // Writes the lines kept by Explain; called once the host has left the
  // real screen.
  void WriteExplanations();

 private:
  Pc& pc_;
  StandardHandles& handles_;
  const Clock& clock_;
  bool break_checking_ = true;
  bool pipe_guarded_ = false;
  // The handling of Ctrl+C and of a broken pipe found at the start, kept
  // while break checking is off or the pipe guarded; its form is the host
  // system's.
  struct SavedSignals;
  std::unique_ptr<SavedSignals> saved_;
  uint8_t stdin_buffer_[4096];
  std::size_t stdin_pos_ = 0, stdin_len_ = 0;
  bool stdin_done_ = false;
  std::vector<std::string> explanations_;
  uint8_t stdout_buffer_[512];
  std::size_t stdout_len_ = 0;
};

}  // namespace zor::platform
