// The emulated PC's speed: how many frames a second it lets the demo's loop
// run, as an emulator's CPU setting does. The demo's loop has no delay; at
// the end of each frame the PC waits until the next one is due.
#pragma once

#include <string>
#include <string_view>

namespace zor::platform {

// Frames a second, or kMaxSpeed: the loop running flat out.
inline constexpr double kMaxSpeed = 0;
// One frame per refresh of the VGA's 320x200 mode, which runs at 70 Hz.
inline constexpr double kVgaRefreshHz = 70;
// The speeds a PC takes besides max: from one frame in 100 s (any slower
// looks like a hang) to a million a second (any faster is max in effect).
inline constexpr double kSlowestSpeed = 0.01;
inline constexpr double kFastestSpeed = 1'000'000;
// The longest one wait of the PC lasts before it looks again at its speed
// and at a quit: a speed key or a closed screen acts within it.
inline constexpr double kLongestWaitSeconds = 0.1;
// How late a frame may end and still keep its place in the schedule.
inline constexpr double kLongestCatchUpSeconds = 0.25;

// "max", or the number as short as it prints ("70", "2.5").
std::string SpeedName(double fps);
// The title that shows the speed and how to end: "zor – 70 frames/s – Esc
// ends" ("1 frame/s"), with `dash` for terminals whose character set has no
// en dash.
std::string SpeedTitle(double fps, std::string_view dash = "\u2013");
// The next step down or up of 1, 2, 5, 10, 20, 35, 70, 140, 280, ... (doubling
// from 70 on), then max. A speed between steps goes to the neighbouring step;
// 1 stays 1 going down and max stays max going up.
double SlowerSpeed(double fps);
double FasterSpeed(double fps);

// The PC's monotonic clock in seconds, behind a seam for tests.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual double Now() const;
  // Sleeps until Now() >= `seconds` (at once when it already is), for an
  // hour at most whatever `seconds` is. A request to end the run
  // (EndSignals) ends the sleep at once, or keeps it from starting.
  virtual void SleepUntil(double seconds) const;
};

// When each frame is due. Frame n after a start is due at start + n / fps,
// so rounding never adds up to drift. A frame a little late (a busy
// machine's hiccup) keeps its place and the next ones catch up; one that
// ends more than kLongestCatchUpSeconds late, and more than a frame (a
// stall: the machine suspended, a slow present), starts the count again
// from its end instead of racing through what was missed.
class FramePacer {
 public:
  explicit FramePacer(double fps = kMaxSpeed) : fps_(fps) {}

  double Speed() const { return fps_; }
  // Takes effect at once, at `now`. A frame still waiting for its due time
  // is due one new interval after the frame before it (at once when that
  // time has passed); a frame already shown keeps its time, and the next is
  // due one new interval after it.
  void SetSpeed(double fps, double now);

  // A frame has ended at `now`: returns when it is due to be shown, the
  // time the next may begin. At max speed that is `now` (never a wait).
  double ScheduleFrame(double now);
  // The due time of the frame ScheduleFrame was last called for, as the speed
  // now has it. Not at max speed.
  double Due() const { return start_ + static_cast<double>(frames_) / fps_; }
  // The count starts again with the next frame, due as it ends (after a
  // pause: no catching up on the time held).
  void Restart() { counting_ = false; }

 private:
  double fps_;
  bool counting_ = false;
  double start_ = 0;      // the time of frame 0 of the count
  long long frames_ = 0;  // frames since start_
};

}  // namespace zor::platform
