#include "host/present/presenter.h"

namespace zor::host {

std::shared_ptr<const Frame> Presenter::FrameDue(const platform::Pc& pc, double due_s, bool can_show) {
  const bool every_frame = pc.Speed() != platform::kMaxSpeed && pc.Speed() <= most_per_second_;
  // A microsecond's grace: a frame due on the beat is on it, however the two
  // sums round.
  if (!can_show || !(every_frame || !beat_started_ || due_s + 1e-6 >= next_beat_s_)) return nullptr;
  if (!every_frame) {
    // Beat n after its start is due at start + n / MostPerSecond, so that
    // rounding never adds up.
    if (!beat_started_ || due_s - next_beat_s_ > 1.0 / most_per_second_) {
      beat_start_s_ = due_s;
      beats_ = 0;
      beat_started_ = true;
    }
    ++beats_;
    next_beat_s_ = beat_start_s_ + static_cast<double>(beats_) / most_per_second_;
  }
  return frames_.Due(pc);
}

void Presenter::StepSpeed(platform::Pc& pc, int steps) {
  for (; steps > 0; --steps) pc.SetSpeed(platform::FasterSpeed(pc.Speed()));
  for (; steps < 0; ++steps) pc.SetSpeed(platform::SlowerSpeed(pc.Speed()));
}

std::optional<std::string> Presenter::TitleChange(double fps, std::string_view dash) {
  if (title_fps_ == fps && !title_paused_ && !title_recording_) return std::nullopt;
  title_fps_ = fps;
  title_paused_ = false;
  title_recording_ = false;
  return platform::SpeedTitle(fps, dash);
}

std::optional<std::string> Presenter::TitleChange(const platform::Pc& pc, std::string_view dash) {
  const bool paused = pc.Paused(), recording = pc.RecordingLight();
  if (!paused && !recording) return TitleChange(pc.Speed(), dash);
  if (title_paused_ == paused && title_recording_ == recording && title_fps_ == pc.Speed())
    return std::nullopt;
  title_paused_ = paused;
  title_recording_ = recording;
  title_fps_ = pc.Speed();
  // "zor – paused – recording – Esc ends", "zor – recording – 70 frames/s – Esc ends".
  std::string title = platform::SpeedTitle(pc.Speed(), dash);
  const std::string after_name = std::string("zor ").append(dash).append(" ");
  if (paused) {
    title = after_name + "paused " + std::string(dash) + " Esc ends";
  }
  if (recording) title.insert(after_name.size(), std::string("recording ").append(dash).append(" "));
  return title;
}

}  // namespace zor::host
