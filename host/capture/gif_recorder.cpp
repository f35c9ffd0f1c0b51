#include "host/capture/gif_recorder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/capture/changed_rect.h"

namespace zor::host {
namespace {

constexpr int kMaxDelayCs = 65535;  // the field is 16 bits

}  // namespace

std::unique_ptr<GifRecorder> GifRecorder::Open(const std::string& path, std::string* error) {
  std::unique_ptr<GifRecorder> recorder(new GifRecorder());
  recorder->finished_ = true;  // until the file has its start: nothing to finish
  if (!recorder->file_.Open(path, error)) return nullptr;
  std::string reason;
  recorder->gif_ = GifFile::Begin(&recorder->file_.Bytes(), &reason);
  if (!recorder->gif_) recorder->file_.Fail(reason);
  // Written through at once, so that a file that cannot take data (a full
  // disk) is found before the run starts.
  recorder->file_.Flush();
  if (recorder->file_.Failed()) {
    *error = recorder->file_.Reason();
    return nullptr;
  }
  recorder->finished_ = false;
  return recorder;
}

GifRecorder::GifRecorder() : pending_(std::make_unique<Image>()), written_(std::make_unique<Image>()) {}

GifRecorder::~GifRecorder() { Finish(); }

void GifRecorder::AddFrame(const Image& frame, double seconds) {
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

void GifRecorder::ReplaceHeld(const Image& frame) {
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
  if (!gif_->End(&reason)) file_.Fail(reason);
  file_.Flush();
  std::vector<uint8_t> table;
  for (const Rgb8& c : global_) table.insert(table.end(), {c.r, c.g, c.b});
  file_.WriteAt(GifFile::kGlobalTableAt, table);
  file_.Commit();
}

void GifRecorder::FrameDrawn(const Image& frame, double length_s) {
  const double at_s = timeline_.Place(length_s);
  if (length_s > 0 && TooSoon(at_s)) {
    ReplaceHeld(frame);
  } else {
    AddFrame(frame, at_s);
  }
}

void GifRecorder::LastScreen(const Image& frame) { AddFrame(frame, timeline_.PlaceLast()); }

void GifRecorder::MergeColours(const std::array<Rgb8, 256>& palette) {
  if (merge_.valid && merge_.palette == palette) return;
  merge_.palette = palette;
  merge_.valid = true;
  merge_.shared = false;
  for (int i = 0; i < 256; ++i) {
    int first = 0;
    while (!(palette[first] == palette[i])) ++first;
    merge_.first[i] = static_cast<uint8_t>(first);
    if (first != i) merge_.shared = true;
  }
}

void GifRecorder::WritePending(int delay_cs) {
  emitted_cs_ += delay_cs;
  if (file_.Failed()) return;  // the file is lost; spare the encoding
  MergeColours(pending_->palette);
  const std::array<uint8_t, 256>& first = merge_.first;
  Rect rect{0, 0, Frame::kWidth, Frame::kHeight};
  // Only pixels inside the frame's rectangle take its colour table, so a
  // frame can be cut down only when its colours are those of the frame before.
  const bool same_colours = has_written_ && pending_->palette == written_->palette;
  if (same_colours) {
    rect = ChangedRect(*pending_, *written_);
    if (merge_.shared && rect.width > 0) rect = ChangedColours(*pending_, *written_, rect, first);
    if (rect.width == 0) rect = {0, 0, 1, 1};  // a frame has at least one pixel
  }
  if (!has_global_) {
    global_ = pending_->palette;
    has_global_ = true;
  }
  const bool local = pending_->palette != global_;

  // The rectangle's pixels go to the helpers to compress; what they finish
  // is written in order, here and at the next frames.
  auto job = std::make_unique<EncodeJob>();
  job->width = rect.width;
  job->height = rect.height;
  const auto width = static_cast<std::size_t>(rect.width);
  job->pixels.resize(width * static_cast<std::size_t>(rect.height));
  for (int y = 0; y < rect.height; ++y) {
    uint8_t* to = &job->pixels[static_cast<std::size_t>(y) * width];
    const uint8_t* from = &pending_->pixels[(rect.top + y) * Frame::kWidth + rect.left];
    for (std::size_t x = 0; x < width; ++x) to[x] = first[from[x]];
  }
  // No transparent index: on the fire's frames it made the file larger, the
  // few pixels of the rectangle that stay the same breaking LZW's strings.
  const int transparent = -1;
  std::swap(pending_, written_);
  has_written_ = true;
  queue_.Submit(std::move(job), {rect.left, rect.top, delay_cs, local, transparent, written_->palette},
                [this](const QueuedFrame& frame, const EncodeJob& done) { WriteFrame(frame, done); });
  file_.FlushWhenFull();
}

void GifRecorder::WriteCompressed(std::size_t keep) {
  queue_.WriteDone(keep, [this](const QueuedFrame& frame, const EncodeJob& job) { WriteFrame(frame, job); });
  file_.FlushWhenFull();
}

void GifRecorder::WriteFrame(const QueuedFrame& frame, const EncodeJob& job) {
  std::string reason;
  if (file_.Failed()) return;
  if (!gif_->PutImage(frame.left, frame.top, job.width, job.height, frame.delay_cs,
                      frame.local ? &frame.palette : nullptr, frame.transparent, job.compressed, &reason))
    file_.Fail(reason);
}

}  // namespace zor::host
