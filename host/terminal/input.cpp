/*
 * Turns what the terminal sends into key presses, speed steps, pauses and recording presses for
 * the PC. Bytes the query gives back are decoded ahead of newly read ones; while it is still
 * sifting, each new buffer goes through it before the decoder. The decoder keeps the special keys
 * as counts, which are taken once the reading is done.
 */
#include "host/terminal/input.h"

#include <algorithm>
#include <string>

#include "host/present/presenter.h"

namespace zor::host {

void TerminalInput::Read(platform::Pc& pc, double now_s) {
  const std::string early = query_.TakeKeys(now_s);
  if (!early.empty())
    decoder_.Feed({reinterpret_cast<const uint8_t*>(early.data()), early.size()}, now_s, pc.keyboard);
  int console_steps = 0;
  if (!tty_.ReadKeyEvents(pc.keyboard, &console_steps)) {
    pc.RequestQuit();  // the console has gone
    return;
  }
  Presenter::StepSpeed(pc, console_steps);
  uint8_t buffer[256];
  for (;;) {
    long n = tty_.Read(buffer, sizeof buffer);
    if (n < 0) {
      pc.RequestQuit();  // the terminal has gone: as if its window closed
      return;
    }
    if (n == 0) break;
    if (query_.Sifting(now_s)) {
      std::string keys;
      query_.Sift(buffer, static_cast<std::size_t>(n), now_s, &keys);
      decoder_.Feed({reinterpret_cast<const uint8_t*>(keys.data()), keys.size()}, now_s, pc.keyboard);
    } else {
      decoder_.Feed({buffer, static_cast<std::size_t>(n)}, now_s, pc.keyboard);
    }
    if (static_cast<std::size_t>(n) < sizeof buffer) break;
  }
  decoder_.Expire(now_s, pc.keyboard);
  Presenter::StepSpeed(pc, decoder_.TakeSpeedSteps());
  // Two presses in one read cancel out, so an odd count alone toggles.
  if (decoder_.TakePauses() % 2 != 0) Presenter::TogglePause(pc);
  for (int presses = decoder_.TakeRecordKeys(); presses > 0; --presses) pc.PressRecordKey();
}

double TerminalInput::WaitLimit(double now_s, double seconds) const {
  // The extra millisecond carries the wait past the deadline, before which Expire does nothing.
  seconds = std::min(seconds, query_.EscHeldUntil() - now_s + 0.001);
  if (!decoder_.Holding()) return seconds;
  return std::min(seconds, decoder_.HeldUntil() - now_s + 0.001);
}

}  // namespace zor::host
