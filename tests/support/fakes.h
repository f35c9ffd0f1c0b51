// Test doubles for the PC's host services: a scripted host, standard
// handles over strings, and a held clock.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace zor::testing {

class FakeHost : public platform::Host {
 public:
  bool console = false;
  bool graphics = true;
  std::vector<platform::KeyPress> keys_for_prompt;  // what the user types at the key prompt
  int blits = 0;
  int polls = 0;
  int waits = 0;
  bool left = false;
  platform::DisplayState final_state;
  std::vector<uint16_t> final_text;  // the text cells at the run's end, before the mode goes back

  bool HasConsole() const override { return console; }
  bool HasGraphicsMode() const override { return graphics; }
  void PollKeys(platform::Pc&) override { ++polls; }
  void FrameDue(platform::Pc&, double) override { ++blits; }
  void WaitForKey(platform::Pc& pc) override {
    ++waits;
    for (auto key : keys_for_prompt) pc.keyboard.Push(key);
  }
  void ShowFinalScreen(platform::Pc& pc) override {
    final_state = pc.vga.State();
    const auto& cells = pc.vga.TextMemory();
    final_text.assign(cells.begin(), cells.begin() + pc.vga.Columns() * pc.vga.Rows());
  }
  void Leave(platform::Pc&) override { left = true; }
};

class FakeHandles : public platform::StandardHandles {
 public:
  bool stdin_terminal = false;
  bool stdout_terminal = false;
  bool stderr_terminal = false;
  bool stdin_device = false;  // neither a terminal nor redirected: /dev/null, say
  std::string input;
  bool input_closed = false;  // reading fails with EBADF, as for a closed descriptor
  std::size_t input_pos = 0;
  int input_reads = 0;
  std::string output;
  std::string errors;  // what went to standard error

  bool IsTerminal(int fd) const override {
    return fd == 0 ? stdin_terminal : fd == 1 ? stdout_terminal : fd == 2 && stderr_terminal;
  }
  bool IsRedirected(int fd) const override { return !IsTerminal(fd) && !(fd == 0 && stdin_device); }
  long Read(int fd, void* buffer, std::size_t size) override {
    ++input_reads;
    if (fd != 0 || input_closed) {
      errno = EBADF;
      return -1;
    }
    std::size_t n = std::min(size, input.size() - input_pos);
    std::memcpy(buffer, input.data() + input_pos, n);
    input_pos += n;
    return static_cast<long>(n);
  }
  long Write(int fd, const void* buffer, std::size_t size) override {
    if (fd == 1) output.append(static_cast<const char*>(buffer), size);
    if (fd == 2) errors.append(static_cast<const char*>(buffer), size);
    return static_cast<long>(size);
  }
};

class HeldClock : public platform::Clock {
 public:
  platform::ClockReading reading{1, 0, 0, 0};
  platform::ClockReading Now() const override { return reading; }
};

// A monotonic clock that stands still until moved; sleeping moves it.
class FakeMonotonic : public platform::MonotonicClock {
 public:
  mutable double now = 100.0;
  mutable int sleeps = 0;
  double Now() const override { return now; }
  void SleepUntil(double seconds) const override {
    ++sleeps;
    if (seconds > now) now = seconds;
  }
};

}  // namespace zor::testing
