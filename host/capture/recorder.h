// Recording a run as an animated GIF: the recorder itself, and a host that
// wraps another and feeds the recorder what the screen shows.
#pragma once

#include <array>
#include <csignal>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/capture/encoder_pool.h"
#include "host/frame/frame.h"
#include "platform/host.h"

struct GifFileType;
struct ColorMapObject;

namespace zor::host {

// Writes frames as a looping 640x400 GIF, each with its own colour table.
// Delays are in hundredths of a second, at least kMinDelayCs (browsers slow
// anything shorter to a tenth); each is set so that the delays so far add up
// to the frame times given, which keeps the recording at the run's pace
// whenever frames come no faster than 50 a second. A frame's delay is only
// known when the next frame arrives, so one frame is always held back.
class GifRecorder {
 public:
  static constexpr int kMinDelayCs = 2;
  // How long the last picture stays up before the animation starts over.
  static constexpr int kFinalDelayCs = 300;

  // Starts a recording for `path`, a regular file or a name not yet taken (a
  // link there is replaced, never followed): writes the GIF header to a new
  // file beside it, which Finish renames over `path`. Anything else at the
  // name (a FIFO, a device, a directory) is refused without blocking. On
  // failure returns null with the reason, e.g. "Permission denied" or "not a
  // regular file", in `error`, and leaves no file behind. SIGXFSZ is ignored
  // while the recorder lives, so a file-size limit is a write failure.
  static std::unique_ptr<GifRecorder> Open(const std::string& path, std::string* error);
  // Finishes the file if Finish was not called.
  ~GifRecorder();
  GifRecorder(const GifRecorder&) = delete;
  GifRecorder& operator=(const GifRecorder&) = delete;

  // Adds a picture shown from `seconds` on (a monotonic time; the first
  // frame's time is the recording's start). Writes the frame before it.
  void AddFrame(const Frame& frame, double seconds);
  // True when a frame at `seconds` would follow the held one by less than
  // kMinDelayCs of the recording's time.
  bool TooSoon(double seconds) const;
  // The held frame, if any, shows `frame` instead, from the same time on.
  void ReplaceHeld(const Frame& frame);
  // Writes the held frame with kFinalDelayCs, closes the file and puts it in
  // place of the target. Later calls, and AddFrame after it, do nothing.
  void Finish();
  // The first failure writing the file, naming it; empty while all is well.
  // After a failure the partial file is gone and the target is untouched.
  const std::string& WriteError() const { return write_error_; }

 private:
  // Where a frame handed to the helpers goes, and how long, in what colours.
  struct QueuedFrame {
    int left, top, delay_cs;
    std::array<Rgb8, 256> palette;
  };

  GifRecorder(std::string path, std::string temp_path, int fd);
  // Closes and removes the unfinished file.
  void Discard();
  // Writes `pending_` with this delay, cut to the rectangle that differs from
  // the frame written before it when both have the same colours.
  void WritePending(int delay_cs);
  // Writes the frames the helpers have compressed, oldest first, waiting
  // until no more than `keep` are left with them.
  void WriteCompressed(std::size_t keep);
  void WriteFrame(const QueuedFrame& frame, const EncodeJob& job);
  static int Output(GifFileType* gif, const unsigned char* bytes, int count);
  void Flush();
  // Keeps the first failure; later ones follow from it.
  void NoteFailure(const std::string& reason);

  std::string path_;
  std::string temp_path_;  // the file being written; empty once renamed or removed
  int fd_ = -1;
  GifFileType* gif_ = nullptr;
  ColorMapObject* colour_map_ = nullptr;
  std::unique_ptr<Frame> pending_, written_;
  // The frames handed to the helpers and not yet written, oldest first.
  static constexpr std::size_t kMaxQueued = 8;
  std::deque<QueuedFrame> queued_;
  std::unique_ptr<EncoderPool> pool_;
  bool has_pending_ = false;
  bool has_written_ = false;
  bool finished_ = false;
  double start_seconds_ = 0;
  long long emitted_cs_ = 0;  // the sum of the delays written so far
  std::vector<unsigned char> out_buffer_;
  std::string failure_reason_;
  std::string write_error_;
  bool ignoring_sigxfsz_ = false;
  struct sigaction saved_sigxfsz_ {};
};

// Feeds a recorder the pictures a host presents. The recording keeps the
// run's time: a picture presented within kMinDelayCs of the held one takes
// its place. With KeepEveryFrame (a run without a screen at max speed, whose
// frames come far faster than any GIF shows them) each picture is a frame
// of its own instead, kMinDelayCs at least.
class PresentRecorder final : public PresentListener {
 public:
  explicit PresentRecorder(GifRecorder& recorder, bool every_frame = false)
      : recorder_(recorder), every_frame_(every_frame) {}
  void KeepEveryFrame(bool every_frame) { every_frame_ = every_frame; }
  void Presented(const Frame& frame, double seconds) override;

 private:
  GifRecorder& recorder_;
  bool every_frame_;
};

// A host that passes every call on to `inner`, whose presents feed the
// recording, and finishes the recording as the run ends.
class RecordingHost final : public platform::Host {
 public:
  RecordingHost(platform::Host& inner, GifRecorder& recorder) : inner_(inner), recorder_(recorder) {}

  bool HasConsole() const override { return inner_.HasConsole(); }
  bool HasGraphicsMode() const override { return inner_.HasGraphicsMode(); }
  void Service(platform::Pc& pc, platform::HostCall call) override { inner_.Service(pc, call); }
  void Idle(platform::Pc& pc, double until_s) override { inner_.Idle(pc, until_s); }
  void WaitForKey(platform::Pc& pc) override { inner_.WaitForKey(pc); }
  void ShowFinalScreen(platform::Pc& pc) override { inner_.ShowFinalScreen(pc); }
  // Passes the call on, then finishes the recording; a failure to write it
  // is reported on standard error.
  void Leave(platform::Pc& pc) override;

 private:
  platform::Host& inner_;
  GifRecorder& recorder_;
};

}  // namespace zor::host
