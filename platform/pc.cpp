#include "platform/pc.h"

#include <algorithm>
#include <utility>

namespace zor::platform {

Pc::Pc(PcParts parts)
    : host(*parts.host),
      monotonic_(parts.monotonic ? *parts.monotonic : default_monotonic_),
      pacer_(parts.frames_per_second),
      dos_(*this, parts.handles ? *parts.handles : default_handles_,
           parts.clock ? *parts.clock : default_clock_),
      files_(parts.files ? *parts.files : default_files_, std::move(parts.current_directory)) {}

void Pc::FinishFrame() {
  ++frames_finished_;
  // At max speed no frame waits: it is due as it ends.
  if (pacer_.Speed() == kMaxSpeed) {
    host.FrameDue(*this, monotonic_.Now());
    return HoldWhilePaused();
  }
  // Shown from its due time on: a frame a little late still keeps its place
  // in the schedule (after a stall the schedule itself starts from now).
  double due = pacer_.ScheduleFrame(monotonic_.Now());
  // In slices, each ending by the due time the speed has now: a speed key
  // pressed while waiting changes this frame's wait.
  // A closed screen or an end signal ends the wait at once.
  for (double now = monotonic_.Now(); !QuitRequested() && now < due; now = monotonic_.Now()) {
    host.Idle(*this, std::min(due, now + kLongestWaitSeconds));
    due = pacer_.Speed() == kMaxSpeed ? monotonic_.Now() : pacer_.Due();
  }
  host.FrameDue(*this, due);
  HoldWhilePaused();
}

void Pc::HoldWhilePaused() {
  if (!paused_) return;
  constexpr uint8_t kEscCharacter = 27;
  while (paused_ && !QuitRequested()) {
    // An Esc typed while held ends the hold: the loop goes on and takes it.
    if (keyboard.Holds(kEscCharacter)) paused_ = false;
    if (paused_) host.Idle(*this, monotonic_.Now() + kLongestWaitSeconds);
  }
  paused_ = false;
  pacer_.Restart();
}

void Pc::SetSpeed(double fps) { pacer_.SetSpeed(fps, monotonic_.Now()); }

void Host::Idle(Pc& pc, double until_s) { pc.monotonic().SleepUntil(until_s); }

}  // namespace zor::platform
