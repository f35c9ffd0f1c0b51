#include "host/capture/recorder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "host/capture/changed_rect.h"

namespace zor::host {
namespace {

constexpr int kMaxDelayCs = 65535;  // the field is 16 bits
constexpr std::size_t kFlushBytes = 1 << 18;
constexpr GifByteType kPixelAspectByte = 38;

}  // namespace

std::unique_ptr<GifRecorder> GifRecorder::Open(const std::string& path, std::string* error) {
  std::unique_ptr<GifRecorder> recorder(new GifRecorder(path));
  if (!recorder->file_.Open(path, error)) {
    recorder->finished_ = true;  // nothing to finish
    return nullptr;
  }
  auto fail = [&](const std::string& reason) {
    *error = reason;
    recorder->file_.Discard();
    recorder->finished_ = true;  // nothing more goes to the file
    return nullptr;
  };
  int code = 0;
  GifFileType* gif = recorder->gif_ = EGifOpen(recorder.get(), &GifRecorder::Output, &code);
  if (gif == nullptr) return fail(GifErrorString(code));
  recorder->colour_map_ = GifMakeMapObject(256, nullptr);
  if (recorder->colour_map_ == nullptr) return fail(std::strerror(ENOMEM));
  EGifSetGifVersion(gif, true);
  // The canvas, with no global colour table (every frame brings its own),
  // then the application block that makes viewers loop the animation.
  static const unsigned char kLoopForever[3] = {1, 0, 0};
  // The 640x400 canvas was shown at 4:3, so each pixel is 5 wide by 6 tall;
  // the byte gives that shape as (byte + 15) / 64, its nearest being 38.
  gif->AspectByte = kPixelAspectByte;
  if (EGifPutScreenDesc(gif, Frame::kWidth, Frame::kHeight, 8, 0, nullptr) == GIF_ERROR ||
      EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
      EGifPutExtensionBlock(gif, sizeof kLoopForever, kLoopForever) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif) == GIF_ERROR) {
    return fail(GifErrorString(gif->Error));
  }
  // Written through at once, so that a file that cannot take data (a full
  // disk) is found before the run starts.
  recorder->Flush();
  if (!recorder->failure_reason_.empty()) return fail(recorder->failure_reason_);
  return recorder;
}

GifRecorder::GifRecorder(std::string path)
    : path_(std::move(path)),
      pending_(std::make_unique<Frame>()),
      written_(std::make_unique<Frame>()),
      pool_(std::make_unique<EncoderPool>(EncoderPool::DefaultHelpers())) {
  out_buffer_.reserve(kFlushBytes + 65536);
}

GifRecorder::~GifRecorder() {
  Finish();
  if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);  // only after a failed Open
  if (colour_map_ != nullptr) GifFreeMapObject(colour_map_);
}

void GifRecorder::AddFrame(const Frame& frame, double seconds) {
  if (finished_) return;
  if (!has_pending_) {
    start_seconds_ = seconds;
  } else {
    // The held frame lasts until this one: as far as this frame's time from
    // the start, less what the frames before it already took.
    const long long at_cs = std::llround((seconds - start_seconds_) * 100.0);
    const long long delay_cs = std::clamp<long long>(at_cs - emitted_cs_, kMinDelayCs, kMaxDelayCs);
    WritePending(static_cast<int>(delay_cs));
  }
  *pending_ = frame;
  has_pending_ = true;
}

bool GifRecorder::TooSoon(double seconds) const {
  return has_pending_ && std::llround((seconds - start_seconds_) * 100.0) - emitted_cs_ < kMinDelayCs;
}

void GifRecorder::ReplaceHeld(const Frame& frame) {
  if (finished_ || !has_pending_) return;
  *pending_ = frame;
}

void GifRecorder::Finish() {
  if (finished_) return;
  finished_ = true;
  if (has_pending_) WritePending(kFinalDelayCs);
  has_pending_ = false;
  WriteCompressed(0);
  int code = 0;
  if (EGifCloseFile(gif_, &code) == GIF_ERROR) NoteFailure(GifErrorString(code));
  gif_ = nullptr;  // freed by EGifCloseFile either way
  Flush();
  if (!file_.IsOpen()) return;  // failed earlier: already discarded
  std::string reason;
  if (!file_.Commit(&reason)) NoteFailure(reason);
}

void GifRecorder::FrameDrawn(const Frame& frame, double length_s) {
  const double at_s = timeline_.Place(length_s);
  if (length_s > 0 && TooSoon(at_s)) {
    ReplaceHeld(frame);
  } else {
    AddFrame(frame, at_s);
  }
}

void GifRecorder::LastScreen(const Frame& frame) { AddFrame(frame, timeline_.PlaceLast()); }

void GifRecorder::WritePending(int delay_cs) {
  emitted_cs_ += delay_cs;
  if (!failure_reason_.empty()) return;  // the file is lost; spare the encoding
  Rect rect{0, 0, Frame::kWidth, Frame::kHeight};
  // Only pixels inside the frame's rectangle take its colour table, so a
  // frame can be cut down only when its colours are those of the frame before.
  if (has_written_ && pending_->palette == written_->palette) {
    rect = ChangedRect(*pending_, *written_);
    if (rect.width == 0) rect = {0, 0, 1, 1};  // a frame has at least one pixel
  }

  // The rectangle's pixels go to the helpers to compress; what they finish
  // is written in order, here and at the next frames.
  auto job = std::make_unique<EncodeJob>();
  job->width = rect.width;
  job->height = rect.height;
  job->pixels.resize(static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height));
  for (int y = 0; y < rect.height; ++y) {
    std::memcpy(&job->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(rect.width)],
                &pending_->pixels[(rect.top + y) * Frame::kWidth + rect.left],
                static_cast<std::size_t>(rect.width));
  }
  queued_.push_back({rect.left, rect.top, delay_cs, pending_->palette});
  pool_->Submit(std::move(job));
  std::swap(pending_, written_);
  has_written_ = true;
  WriteCompressed(kMaxQueued - 1);
}

void GifRecorder::WriteCompressed(std::size_t keep) {
  for (;;) {
    std::unique_ptr<EncodeJob> job = pool_->TakeOldest(pool_->Queued() > keep);
    if (!job) break;
    const QueuedFrame frame = queued_.front();
    queued_.pop_front();
    if (failure_reason_.empty()) WriteFrame(frame, *job);
  }
  if (out_buffer_.size() >= kFlushBytes) Flush();
}

void GifRecorder::WriteFrame(const QueuedFrame& frame, const EncodeJob& job) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;  // the next frame draws over this one
  control.UserInputFlag = false;
  control.DelayTime = frame.delay_cs;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);

  for (int i = 0; i < 256; ++i)
    colour_map_->Colors[i] = {frame.palette[i].r, frame.palette[i].g, frame.palette[i].b};
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_ERROR ||
      EGifPutImageDesc(gif_, frame.left, frame.top, job.width, job.height, false, colour_map_) == GIF_ERROR) {
    NoteFailure(GifErrorString(gif_->Error));
    return;
  }
  // The pixels as the helpers compressed them (the same codes as giflib's
  // own), handed to giflib block by block.
  const std::vector<uint8_t>& blocks = job.compressed;
  bool ok = true;
  for (std::size_t at = 0; ok && at < blocks.size(); at += blocks[at] + 1u) {
    ok = (at == 0 ? EGifPutCode(gif_, 8, &blocks[at]) : EGifPutCodeNext(gif_, &blocks[at])) != GIF_ERROR;
  }
  if (!ok || EGifPutCodeNext(gif_, nullptr) == GIF_ERROR) NoteFailure(GifErrorString(gif_->Error));
}

int GifRecorder::Output(GifFileType* gif, const unsigned char* bytes, int count) {
  auto* self = static_cast<GifRecorder*>(gif->UserData);
  self->out_buffer_.insert(self->out_buffer_.end(), bytes, bytes + count);
  return count;
}

void GifRecorder::Flush() {
  std::string reason;
  if (failure_reason_.empty() && !out_buffer_.empty() &&
      !file_.Write(out_buffer_.data(), out_buffer_.size(), &reason))
    NoteFailure(reason);
  out_buffer_.clear();
}

void GifRecorder::NoteFailure(const std::string& reason) {
  if (failure_reason_.empty()) {
    failure_reason_ = reason;
    write_error_ = "cannot write the recording " + path_ + ": " + reason;
  }
  // The recording is lost: the partial file goes at once, and a file that
  // stood at the target's name stays as it was.
  file_.Discard();
}

}  // namespace zor::host
