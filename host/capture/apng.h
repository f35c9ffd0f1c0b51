// Recording a run as an animated PNG: every frame at its exact time (a
// frame of 1/70 s lasts 1/70 s), in its exact colours.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/capture/changed_rect.h"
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
// 1/70), or the nearest with a denominator that fits; at most 65535 s.
// Below half of the shortest delay (1/65535 s) it is 0: the time is carried
// to the frames after, whose delays make it up once it adds up.
PngDelay NearestDelay(double seconds);

// Writes frames as a looping 640x400 APNG, every frame in its exact colours:
// 8-bit colour indices into one colour table while the run's colours fit in
// 256 entries (each colour takes one entry, whatever index a frame gives
// it), else red, green and blue: on the first frame whose colours do not
// fit, the frames written so far are written again that way. Each frame
// after the first is the rectangle that changed. The still picture, which
// viewers that do not animate show, stands outside the animation: the
// first frame with flames (an eighth of its pixels lit), or the most lit of
// the first few seconds. A frame's delay is known when the next arrives, so
// one is always held back; delays add up to the time line's, exact to the
// microsecond where the frames are no shorter than 1/65535 s, and within
// half of that in all.
class ApngRecorder final : public Recording {
 public:
  // A frame of length 0 lasts a refresh of the VGA's 320x200 mode.
  static constexpr double kStepSeconds = 1.0 / 70.0;
  // How long the last picture stays up before the animation starts over.
  static constexpr int kFinalDelaySeconds = 3;

  // Starts a recording for `path` (see TargetFile::Open). On failure
  // returns null with the reason in `error`, leaving no file behind.
  static std::unique_ptr<ApngRecorder> Open(const std::string& path, std::string* error);
  // Starts a recording in `folder` that is named once finished, as
  // screenshots are: zor-0001.png, ... the first name free then.
  static std::unique_ptr<ApngRecorder> OpenNumbered(const std::string& folder, std::string* error);
  // Where the recording went once finished (empty before, or on failure).
  const std::string& SavedPath() const { return saved_path_; }
  ~ApngRecorder() override;
  ApngRecorder(const ApngRecorder&) = delete;
  ApngRecorder& operator=(const ApngRecorder&) = delete;

  void FrameDrawn(const Image& frame, double length_s) override;
  void LastScreen(const Image& frame) override;
  void Finish() override;
  const std::string& WriteError() const override { return file_->WriteError(); }

 private:
  // Where a frame handed to the helpers goes, and how long; or the still.
  struct QueuedFrame {
    bool still;
    int left, top, width, height;
    PngDelay delay;
  };

  ApngRecorder();
  // Starts the file: header, animation control and (indexed) colour table.
  bool Begin(std::string* error);
  // Holds `frame` from `at_s` on the time line, writing the one held before.
  void Add(const Image& frame, double at_s);
  // Hands the held frame to the helpers, lasting until `until_s`.
  void WriteHeld(std::optional<double> until_s);
  // Gives each colour of `frame` inside `rect` an entry of the table; false
  // when the table has no room left for one.
  bool MapColours(const Image& frame, const Rect& rect);
  // Queues `rect` of `frame`: indices through the table, or its colours.
  void Submit(const Image& frame, const QueuedFrame& where);
  // Keeps the held frame in mind as the still, and picks it when it has
  // flames or the wait is over.
  void ConsiderStill();
  void PickStill(const Image& frame);
  // Writes the file again from the start in red, green and blue.
  void SwitchToRgb();
  void WriteCompressed(std::size_t keep);
  void WriteFrame(const QueuedFrame& frame, const EncodeJob& job);

  std::string path_;
  // The file written before the run's colours outgrew the table, and the
  // file written now (destroyed first).
  std::unique_ptr<RecordingFile> replaced_;
  std::unique_ptr<RecordingFile> file_;
  Timeline timeline_{kStepSeconds};
  std::unique_ptr<Image> held_, written_;
  bool has_held_ = false, has_written_ = false, finished_ = false;
  std::string saved_path_;
  bool numbered_ = false;  // named once finished (OpenNumbered); path_ is then its folder
  bool rgb_ = false;
  double held_at_s_ = 0;
  double emitted_s_ = 0;  // the sum of the delays written so far
  // The file's colour table and which entries are taken; the entry each
  // index of `mapped_palette_` takes, for the indices mapped so far.
  std::array<Rgb8, 256> table_{};
  std::array<bool, 256> taken_{};
  std::array<uint8_t, 256> map_{};
  std::array<bool, 256> mapped_{};
  std::array<Rgb8, 256> mapped_palette_{};
  // The still: picked, written, and until then the best seen and the
  // frames' chunks, which follow it in the file.
  bool still_picked_ = false, still_written_ = false;
  int frames_considered_ = 0;
  long best_lit_ = -1;
  std::unique_ptr<Image> best_;
  std::vector<uint8_t> after_still_;
  uint32_t frames_ = 0;
  uint32_t sequence_ = 0;
  EncodeQueue<QueuedFrame> queue_;
};

}  // namespace zor::host
