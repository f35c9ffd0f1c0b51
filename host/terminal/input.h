// The terminal's input: the bytes it sends in raw mode as the PC's keys,
// with the answers to the start-up query sifted out, and the speed keys.
// (The signal keys signal; Tty puts the terminal back for a stop and takes
// it again after, and the host redraws.)
#pragma once

#include "host/terminal/keys.h"
#include "host/terminal/query.h"
#include "host/terminal/tty.h"
#include "platform/pc.h"

namespace zor::host {

class TerminalInput {
 public:
  TerminalInput(Tty& tty, TerminalQuery& query) : tty_(tty), query_(query) {}

  // Takes everything the terminal has sent, read at `now_s`, without
  // waiting: keys into the PC's keyboard, the speed keys as steps of its
  // speed. The terminal gone asks the run to end, as a closed window does.
  void Read(platform::Pc& pc, double now_s);
  // How long a wait from `now_s` may last, at most `seconds`: a held Esc
  // is decided in time.
  double WaitLimit(double now_s, double seconds) const;

 private:
  Tty& tty_;
  TerminalQuery& query_;
  KeyDecoder decoder_;
};

}  // namespace zor::host
