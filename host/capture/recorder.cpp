#include "host/capture/recorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "host/capture/changed_rect.h"

namespace zor::host {
namespace {

constexpr int kMaxDelayCs = 65535;  // the field is 16 bits
constexpr std::size_t kFlushBytes = 1 << 18;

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
  std::string reason;
  recorder->gif_ = GifFile::Begin(&recorder->out_buffer_, &reason);
  if (!recorder->gif_) return fail(reason);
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

GifRecorder::~GifRecorder() { Finish(); }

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
  std::string reason;
  if (!gif_->End(&reason)) NoteFailure(reason);
  Flush();
  if (!file_.IsOpen()) return;  // failed earlier: already discarded
  reason.clear();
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
  std::string reason;
  if (!gif_->PutImage(frame.left, frame.top, job.width, job.height, frame.delay_cs, frame.palette,
                      job.compressed, &reason))
    NoteFailure(reason);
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
