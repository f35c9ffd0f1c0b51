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

void Pc::EndFrame() {
  // Shown from its due time on: a frame a little late still keeps its place
  // in the schedule (after a stall the schedule itself starts from now).
  struct Showing {
    Pc& pc;
    ~Showing() { pc.frame_shown_s_.reset(); }
  } showing{*this};
  // At max speed no frame waits: the clock is not even read.
  if (pacer_.Speed() != kMaxSpeed) {
    double due = pacer_.EndFrame(monotonic_.Now());
    // In slices, each ending by the due time the speed has now: a speed key
    // pressed while waiting changes this frame's wait.
    for (double now = monotonic_.Now(); !quit_requested_ && now < due; now = monotonic_.Now()) {
      host.Idle(*this, std::min(due, now + kLongestWaitSeconds));
      due = pacer_.Speed() == kMaxSpeed ? monotonic_.Now() : pacer_.Due();
    }
    frame_shown_s_ = due;
    behind_s_ = std::max(0.0, monotonic_.Now() - due);
  } else {
    behind_s_ = 0;
  }
  host.Service(*this, HostCall::kBlit);
}

void Pc::SetSpeed(double fps) { pacer_.SetSpeed(fps, monotonic_.Now()); }

double Pc::PresentTime() const { return frame_shown_s_ ? *frame_shown_s_ : monotonic_.Now() - behind_s_; }

void Host::Idle(Pc& pc, double until_s) { pc.monotonic().SleepUntil(until_s); }

}  // namespace zor::platform
