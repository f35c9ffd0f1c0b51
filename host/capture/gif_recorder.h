// Recording a run as an animated GIF.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "host/capture/changed_rect.h"
#include "host/capture/encoder_pool.h"
#include "host/capture/gif_file.h"
#include "host/capture/recording.h"
#include "host/capture/recording_file.h"
#include "host/frame/frame.h"

namespace zor::host {

// Writes frames as a looping 640x400 GIF whose global colour table is the
// first frame's colours; a frame in other colours brings a table of its own.
// Each frame after the first is the rectangle whose colours changed. Each
// pixel is written as the first index of its colour in the table, so that
// LZW's strings are not broken where a palette gives one colour to several
// indices (the fire's darkest values all black).
// Delays are in hundredths of a second, at least kMinDelayCs (browsers slow
// anything shorter to a tenth); each is set so that the delays so far add up
// to the frame times given, which keeps the recording at the run's pace
// whenever frames come no faster than 50 a second. A frame's delay is only
// known when the next frame arrives, so one frame is always held back.
class GifRecorder final : public Recording {
 public:
  static constexpr int kMinDelayCs = 2;
  // How long the last picture stays up before the animation starts over.
  static constexpr int kFinalDelayCs = 300;

  // Starts a recording for `path` (see TargetFile::Open): writes the GIF
  // header to a file beside it, which Finish puts in place of `path`. On
  // failure returns null with the reason in `error` and leaves no file
  // behind. SIGXFSZ is ignored while the recorder lives, so a file-size
  // limit is a write failure.
  static std::unique_ptr<GifRecorder> Open(const std::string& path, std::string* error);
  // Finishes the file if Finish was not called.
  ~GifRecorder() override;
  GifRecorder(const GifRecorder&) = delete;
  GifRecorder& operator=(const GifRecorder&) = delete;

  // Adds a picture shown from `seconds` on (a monotonic time; the first
  // frame's time is the recording's start). Writes the frame before it.
  void AddFrame(const Image& frame, double seconds);
  // True when a frame at `seconds` would follow the held one by less than
  // kMinDelayCs of the recording's time.
  bool TooSoon(double seconds) const;
  // The held frame, if any, shows `frame` instead, from the same time on.
  void ReplaceHeld(const Image& frame);

  // A frame that starts within kMinDelayCs of the held one takes its place:
  // at more than 50 frames a second some are dropped (at 70, 3 of every 7),
  // and the recording keeps the run's pace. Frames of length 0 (the PC
  // flat out) are each kMinDelayCs long, none dropped.
  void FrameDrawn(const Image& frame, double length_s) override;
  void LastScreen(const Image& frame) override;
  // Writes the held frame with kFinalDelayCs, closes the file and puts it in
  // place of the target. Later calls, and AddFrame after it, do nothing.
  void Finish() override;
  const std::string& WriteError() const override { return file_.WriteError(); }

 private:
  // Where a frame handed to the helpers goes, and how long, in what colours.
  struct QueuedFrame {
    int left, top, delay_cs;
    bool local;  // in colours of its own, `palette`
    int transparent;
    std::array<Rgb8, 256> palette;
  };

  GifRecorder();
  // Writes `pending_` with this delay, cut to the rectangle that differs from
  // the frame written before it when both have the same colours.
  void WritePending(int delay_cs);
  // Writes the frames the helpers have compressed, oldest first, waiting
  // until no more than `keep` are left with them.
  void WriteCompressed(std::size_t keep);
  void WriteFrame(const QueuedFrame& frame, const EncodeJob& job);

  // Where each index's colour first stands in `palette`; `shared` when
  // some colour stands at more than one index.
  struct Merge {
    std::array<Rgb8, 256> palette;
    std::array<uint8_t, 256> first;
    bool shared = false;
    bool valid = false;
  };
  // `merge_` for these colours.
  void MergeColours(const std::array<Rgb8, 256>& palette);

  RecordingFile file_;
  Merge merge_;
  Timeline timeline_{kMinDelayCs / 100.0};
  std::unique_ptr<Image> pending_, written_;
  EncodeQueue<QueuedFrame> queue_;
  // The global colour table: the first frame's colours.
  std::array<Rgb8, 256> global_{};
  bool has_global_ = false;
  bool has_pending_ = false;
  bool has_written_ = false;
  bool finished_ = false;
  double start_seconds_ = 0;
  long long emitted_cs_ = 0;  // the sum of the delays written so far
  // Last, so that it goes before the file's bytes it writes to.
  std::unique_ptr<GifFile> gif_;
};

}  // namespace zor::host
