// The cadence every host shows the PC at, in one place: which of the frames
// the PC finishes are shown and when, the speed keys' steps and the title
// that names the speed, and the feed that hands the capture (a recording)
// every frame at its due time, whatever the host managed to show. A host
// owns one presenter and draws the screens it hands out.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/frame/frame.h"
#include "host/frame/screen.h"
#include "platform/pc.h"
#include "platform/speed.h"

namespace zor::host {

class Presenter {
 public:
  // `most_per_second`: the most pictures a second worth showing (the VGA's
  // refresh, or a faster display's). `capture` (may be null) takes every
  // frame the PC finishes, at its due time, and each screen shown outside
  // the frames (a wait for a key, the last screen) when it changed.
  explicit Presenter(double most_per_second = platform::kVgaRefreshHz, PresentListener* capture = nullptr);

  double MostPerSecond() const { return most_per_second_; }
  void SetMostPerSecond(double most_per_second) { most_per_second_ = most_per_second; }

  // A frame is due at `due_s` (Host::FrameDue): hands it to the capture,
  // then returns the screen to show now, or null. Every due frame is shown
  // while the PC runs no faster than MostPerSecond; faster (and at max), the
  // first frame on each beat of MostPerSecond, the beat counted as the PC
  // counts its frames. With `can_show` false (a terminal still taking the
  // last picture) nothing is shown and the beat waits for the next frame.
  const Screen* FrameDue(const platform::Pc& pc, double due_s, bool can_show = true);
  // The screen as it stands now, for a picture outside the frames (while
  // waiting for a key, a redraw, the last screen). The capture takes it, at
  // the PC's now, when it differs from the last picture it took.
  const Screen& Current(const platform::Pc& pc);
  // The run's last screen (Host::ShowFinalScreen), as it stands: the
  // capture takes it, at the PC's now, whether or not it changed.
  const Screen& FinalScreen(const platform::Pc& pc);

  // The speed keys: `steps` steps up (positive) or down through the speed
  // steps (platform::FasterSpeed, platform::SlowerSpeed).
  static void StepSpeed(platform::Pc& pc, int steps);
  // The title that names the PC's speed ("zor – 70 frames/s", `dash` for a
  // character set without the en dash) when the speed differs from the one
  // the title last named; nothing while it is the same.
  std::optional<std::string> TitleChange(double fps, std::string_view dash = "\u2013");
  // The host's title is gone (the terminal took its own back): the next
  // TitleChange names the speed again.
  void ForgetTitle() { title_fps_.reset(); }

 private:
  // Takes the screen as it stands and hands it to the capture, at the PC's
  // now, when `always` or when its picture differs from the last taken.
  const Screen& TakeNow(const platform::Pc& pc, bool always);

  double most_per_second_;
  PresentListener* capture_;
  Screen screen_;
  std::unique_ptr<Frame> captured_;  // the last picture the capture took
  bool has_captured_ = false;
  std::unique_ptr<Frame> scratch_;
  bool beat_started_ = false;
  double beat_start_s_ = 0;
  long long beats_ = 0;     // beats since beat_start_s_
  double next_beat_s_ = 0;  // the first frame due from then on is shown
  std::optional<double> title_fps_;
};

}  // namespace zor::host
