// The cadence every host shows the PC at, in one place: which of the frames
// the PC finishes are shown and when, the speed keys' steps and the title
// that names the speed, and the frames a host draws. A host owns one
// presenter and draws the frames it hands out, which come from the run's
// FrameTaker. (Recordings take every frame the PC finishes apart from this,
// from the same taker: host/capture's RecordingHost.)
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/frame/frame_taker.h"
#include "platform/pc.h"
#include "platform/speed.h"

namespace zor::host {

class Presenter {
 public:
  // Frames come from `frames`, which outlives the presenter.
  // `most_per_second`: the most pictures a second worth showing (the VGA's
  // refresh, or a faster display's).
  explicit Presenter(FrameTaker& frames, double most_per_second = platform::kVgaRefreshHz)
      : frames_(frames), most_per_second_(most_per_second) {}

  double MostPerSecond() const { return most_per_second_; }
  void SetMostPerSecond(double most_per_second) { most_per_second_ = most_per_second; }

  // A frame is due at `due_s` (Host::FrameDue): returns the frame to show
  // now (FrameTaker::Due), or null. Every due frame is shown while the PC runs no faster than
  // MostPerSecond; faster (and at max), the first frame due on or after each
  // beat of MostPerSecond, the beats counted from the first as the PC counts
  // its frames (a present more than a beat late starts the count again).
  // With `can_show` false (a terminal still taking the last picture)
  // nothing is shown and the beat waits for the next frame.
  std::shared_ptr<const Frame> FrameDue(const platform::Pc& pc, double due_s, bool can_show = true);
  // The screen as it stands now (FrameTaker::Now), for a picture outside
  // the frames (while waiting for a key, a redraw, the last screen).
  std::shared_ptr<const Frame> Current(const platform::Pc& pc) { return frames_.Now(pc); }

  // The speed keys: `steps` steps up (positive) or down through the speed
  // steps (platform::FasterSpeed, platform::SlowerSpeed).
  static void StepSpeed(platform::Pc& pc, int steps);
  // The title that names the PC's speed ("zor \u2013 70 frames/s", `dash` for
  // a character set without the en dash) when the speed differs from the
  // one the title last named; nothing while it is the same.
  std::optional<std::string> TitleChange(double fps, std::string_view dash = "\u2013");
  // The same for the PC as it stands: while it is paused, the title says
  // so ("zor \u2013 paused \u2013 Esc ends"), and names the speed again after;
  // while its recording light is on, "recording" follows the name.
  std::optional<std::string> TitleChange(const platform::Pc& pc, std::string_view dash = "\u2013");
  // The pause key: holds the PC, or lets it go on.
  static void TogglePause(platform::Pc& pc) { pc.SetPaused(!pc.Paused()); }
  // The host's title is gone (the terminal took its own back): the next
  // TitleChange names the speed again.
  void ForgetTitle() {
    title_fps_.reset();
    title_paused_ = false;
    title_recording_ = false;
  }

 private:
  FrameTaker& frames_;
  double most_per_second_;
  bool beat_started_ = false;
  double beat_start_s_ = 0;
  long long beats_ = 0;     // beats since beat_start_s_
  double next_beat_s_ = 0;  // the first frame due from then on is shown
  std::optional<double> title_fps_;
  bool title_paused_ = false;
  bool title_recording_ = false;
};

}  // namespace zor::host
