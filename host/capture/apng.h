// Recording a run as an animated PNG: every frame at its exact time (a
// frame of 1/70 s lasts 1/70 s), in its exact colours.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/capture/encoder_pool.h"
#include "host/capture/recording.h"
#include "host/capture/recording_file.h"

namespace zor::host {

// A delay as an APNG frame has it: num / den seconds, both 16 bits.
struct PngDelay {
  uint16_t num = 0, den = 1;
  bool operator==(const PngDelay&) const = default;
};

// The simplest fraction within a microsecond of `seconds` (so 1/70 s is
// 1/70), or the nearest with a denominator that fits; at least 1/65535 s
// and at most 65535 s.
PngDelay NearestDelay(double seconds);

// Writes frames as a looping 640x400 APNG with 8-bit colour indices. The
// file has one colour table: each frame's colours take entries of it that
// hold the same colour, or entries no frame used so far, so a run whose
// frames use at most 256 colours in all is exact (the fire and its closing
// screen use far fewer); past that, a colour shows as the nearest one in the
// table. Each frame after the first is the rectangle that changed. A
// frame's delay is known when the next arrives, so one is always held back;
// delays add up to the time line's, exact to the microsecond.
class ApngRecorder final : public Recording {
 public:
  // A frame of length 0 lasts a refresh of the VGA's 320x200 mode.
  static constexpr double kStepSeconds = 1.0 / 70.0;
  // How long the last picture stays up before the animation starts over.
  static constexpr int kFinalDelaySeconds = 3;

  // Starts a recording for `path` (see TargetFile::Open). On failure
  // returns null with the reason in `error`, leaving no file behind.
  static std::unique_ptr<ApngRecorder> Open(const std::string& path, std::string* error);
  ~ApngRecorder() override;
  ApngRecorder(const ApngRecorder&) = delete;
  ApngRecorder& operator=(const ApngRecorder&) = delete;

  void FrameDrawn(const Frame& frame, double length_s) override;
  void LastScreen(const Frame& frame) override;
  void Finish() override;
  const std::string& WriteError() const override { return file_.WriteError(); }

 private:
  // Where a frame handed to the helpers goes, and how long.
  struct QueuedFrame {
    int left, top, width, height;
    PngDelay delay;
  };

  ApngRecorder();
  // Holds `frame` from `at_s` on the time line, writing the one held before.
  void Add(const Frame& frame, double at_s);
  // Hands the held frame to the helpers, lasting until `until_s`.
  void WriteHeld(std::optional<double> until_s);
  // Maps the held frame's colours into the file's table; true when that
  // changed nothing (each index stays itself).
  bool MapColours();
  void WriteCompressed(std::size_t keep);
  void WriteFrame(const QueuedFrame& frame, const EncodeJob& job);

  RecordingFile file_;
  Timeline timeline_{kStepSeconds};
  std::unique_ptr<Frame> held_, written_;
  bool has_held_ = false, has_written_ = false, finished_ = false;
  double held_at_s_ = 0;
  double emitted_s_ = 0;  // the sum of the delays written so far
  // The file's colour table, which entries a written pixel uses, and the
  // map from the held frame's indices to the table's.
  std::array<Rgb8, 256> table_{};
  std::array<bool, 256> taken_{};
  std::array<uint8_t, 256> map_{};
  std::array<Rgb8, 256> mapped_palette_{};  // the frame colours map_ was made for
  bool map_identity_ = true, has_map_ = false;
  uint32_t frames_ = 0;
  uint32_t sequence_ = 0;
  EncodeQueue<QueuedFrame> queue_;
};

}  // namespace zor::host
