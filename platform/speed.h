// The emulated PC's speed: how many frames a second it lets the demo's loop
// run, as an emulator's CPU setting does. The demo's loop has no delay; at
// the end of each frame the PC waits until the next one is due.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zor::platform {

// Frames a second, or kMaxSpeed: the loop running flat out.
inline constexpr double kMaxSpeed = 0;
// One frame per refresh of the VGA's 320x200 mode, which runs at 70 Hz.
inline constexpr double kVgaRefreshHz = 70;

// "max", or a positive finite number ("70", "2.5", "1e3"); nothing else.
std::optional<double> ParseSpeed(std::string_view text);
// "max", or the number as short as it prints ("70", "2.5").
std::string SpeedName(double fps);
// The title that shows the speed: "zor – 70 frames/s", with `dash` for
// terminals whose character set has no en dash.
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
  // Sleeps until Now() >= `seconds` (at once when it already is).
  virtual void SleepUntil(double seconds) const;
};

// When each frame is due. Frame n after a start is due at start + n / fps,
// so rounding never adds up to drift; a frame that ends more than a frame
// late (a stall: the machine suspended, a slow present) starts the count
// again from its end instead of racing to catch up.
class FramePacer {
 public:
  explicit FramePacer(double fps = kMaxSpeed) : fps_(fps) {}

  double Speed() const { return fps_; }
  // Takes effect from the next frame on: that one is due one new interval
  // after the frame that ended last.
  void SetSpeed(double fps);

  // A frame has ended at `now`: returns when the next may begin. At max
  // speed that is `now` (never a wait).
  double EndFrame(double now);

 private:
  double fps_;
  bool counting_ = false;
  double start_ = 0;      // the time of frame 0 of the count
  long long frames_ = 0;  // frames since start_
};

}  // namespace zor::platform
