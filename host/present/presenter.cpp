#include "host/present/presenter.h"

namespace zor::host {

Presenter::Presenter(double most_per_second, PresentListener* capture)
    : most_per_second_(most_per_second), capture_(capture) {
  if (capture_ != nullptr) {
    captured_ = std::make_unique<Frame>();
    scratch_ = std::make_unique<Frame>();
  }
}

const Screen* Presenter::FrameDue(const platform::Pc& pc, double due_s, bool can_show) {
  const bool every_frame = pc.Speed() != platform::kMaxSpeed && pc.Speed() <= most_per_second_;
  // A microsecond's grace: a frame due on the beat is on it, however the two
  // sums round.
  const bool shown = can_show && (every_frame || !beat_started_ || due_s + 1e-6 >= next_beat_s_);
  if (capture_ != nullptr || shown) screen_.Take(pc.vga);
  if (capture_ != nullptr) {
    RenderFrame(screen_, *captured_);
    has_captured_ = true;
    capture_->Presented(*captured_, due_s);
  }
  if (!shown) return nullptr;
  if (!every_frame) {
    // Beat n after its start is due at start + n / MostPerSecond, so that
    // rounding never adds up; a present more than a beat late starts the
    // count again from itself instead of catching up.
    const double beat_s = 1.0 / most_per_second_;
    if (!beat_started_ || due_s - next_beat_s_ > beat_s) {
      beat_start_s_ = due_s;
      beats_ = 0;
      beat_started_ = true;
    }
    ++beats_;
    next_beat_s_ = beat_start_s_ + static_cast<double>(beats_) / most_per_second_;
  }
  return &screen_;
}

const Screen& Presenter::Current(const platform::Pc& pc) { return TakeNow(pc, false); }

const Screen& Presenter::FinalScreen(const platform::Pc& pc) { return TakeNow(pc, true); }

const Screen& Presenter::TakeNow(const platform::Pc& pc, bool always) {
  screen_.Take(pc.vga);
  if (capture_ != nullptr) {
    RenderFrame(screen_, *scratch_);
    if (always || !has_captured_ || scratch_->pixels != captured_->pixels ||
        scratch_->palette != captured_->palette) {
      std::swap(scratch_, captured_);
      has_captured_ = true;
      capture_->Presented(*captured_, pc.monotonic().Now());
    }
  }
  return screen_;
}

void Presenter::StepSpeed(platform::Pc& pc, int steps) {
  for (; steps > 0; --steps) pc.SetSpeed(platform::FasterSpeed(pc.Speed()));
  for (; steps < 0; ++steps) pc.SetSpeed(platform::SlowerSpeed(pc.Speed()));
}

std::optional<std::string> Presenter::TitleChange(double fps, std::string_view dash) {
  if (title_fps_ == fps) return std::nullopt;
  title_fps_ = fps;
  return platform::SpeedTitle(fps, dash);
}

}  // namespace zor::host
