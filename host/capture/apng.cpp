#include "host/capture/apng.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "host/capture/changed_rect.h"
#include "host/capture/png_chunks.h"

namespace zor::host {
namespace {

// Where the animation control and the colour table stand: written with
// placeholders at the start, filled in once the frames and colours are known.
constexpr uint64_t kAnimationControlAt = 8 + 25;
constexpr uint64_t kColourTableAt = kAnimationControlAt + 20;

std::vector<uint8_t> AnimationControl(uint32_t frames) {
  std::vector<uint8_t> data;
  PutPngU32(data, frames);
  PutPngU32(data, 0);  // plays: forever, as the GIF loops
  std::vector<uint8_t> chunk;
  AppendPngChunk(chunk, "acTL", data);
  return chunk;
}

std::vector<uint8_t> ColourTable(const std::array<Rgb8, 256>& table) {
  std::vector<uint8_t> data;
  for (const Rgb8& c : table) data.insert(data.end(), {c.r, c.g, c.b});
  std::vector<uint8_t> chunk;
  AppendPngChunk(chunk, "PLTE", data);
  return chunk;
}

int Distance(const Rgb8& a, const Rgb8& b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

}  // namespace

PngDelay NearestDelay(double seconds) {
  constexpr double kTolerance = 1e-6;
  constexpr long long kMax = 65535;
  if (!(seconds > 0)) return {1, static_cast<uint16_t>(kMax)};
  if (seconds >= static_cast<double>(kMax)) return {static_cast<uint16_t>(kMax), 1};
  // The continued fraction's convergents, until one is close enough or the
  // next no longer fits in 16 bits.
  long long h1 = 1, h2 = 0, k1 = 0, k2 = 1;
  PngDelay best{0, 1};
  double x = seconds;
  for (int i = 0; i < 64; ++i) {
    const double a_real = std::floor(x);
    if (a_real > static_cast<double>(kMax)) break;
    const auto a = static_cast<long long>(a_real);
    const long long h = a * h1 + h2, k = a * k1 + k2;
    if (h > kMax || k > kMax) break;
    best = {static_cast<uint16_t>(h), static_cast<uint16_t>(k)};
    if (std::fabs(seconds - static_cast<double>(h) / static_cast<double>(k)) < kTolerance) break;
    const double rest = x - a_real;
    if (rest < 1e-12) break;
    x = 1.0 / rest;
    h2 = h1;
    h1 = h;
    k2 = k1;
    k1 = k;
  }
  if (best.num == 0) best = {1, static_cast<uint16_t>(kMax)};
  return best;
}

std::unique_ptr<ApngRecorder> ApngRecorder::Open(const std::string& path, std::string* error) {
  std::unique_ptr<ApngRecorder> recorder(new ApngRecorder());
  recorder->finished_ = true;  // until the file has its start: nothing to finish
  if (!recorder->file_.Open(path, error)) return nullptr;
  std::vector<uint8_t>& out = recorder->file_.Bytes();
  AppendPngStart(out, Frame::kWidth, Frame::kHeight, PngColour::kIndexed);
  const std::vector<uint8_t> control = AnimationControl(0);
  out.insert(out.end(), control.begin(), control.end());
  const std::vector<uint8_t> table = ColourTable(recorder->table_);
  out.insert(out.end(), table.begin(), table.end());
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

ApngRecorder::ApngRecorder() : held_(std::make_unique<Frame>()), written_(std::make_unique<Frame>()) {}

ApngRecorder::~ApngRecorder() { Finish(); }

void ApngRecorder::FrameDrawn(const Frame& frame, double length_s) {
  if (finished_) return;
  Add(frame, timeline_.Place(length_s));
}

void ApngRecorder::LastScreen(const Frame& frame) {
  if (finished_) return;
  Add(frame, timeline_.PlaceLast());
}

void ApngRecorder::Add(const Frame& frame, double at_s) {
  if (has_held_) WriteHeld(at_s);
  *held_ = frame;
  held_at_s_ = at_s;
  has_held_ = true;
}

void ApngRecorder::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!has_held_ && frames_ == 0) {
    // An APNG has at least one frame: a black one for a run that drew none.
    held_->pixels.fill(0);
    held_->palette.fill({});
    has_held_ = true;
  }
  if (has_held_) WriteHeld(std::nullopt);
  has_held_ = false;
  WriteCompressed(0);
  AppendPngChunk(file_.Bytes(), "IEND", nullptr, 0);
  file_.Flush();
  file_.WriteAt(kAnimationControlAt, AnimationControl(frames_));
  file_.WriteAt(kColourTableAt, ColourTable(table_));
  file_.Commit();
}

bool ApngRecorder::MapColours() {
  const std::array<Rgb8, 256>& palette = held_->palette;
  std::array<bool, 256> used{};
  for (uint8_t p : held_->pixels) used[p] = true;
  bool identity = true;
  for (int i = 0; i < 256; ++i) {
    if (!used[i]) continue;
    const Rgb8 colour = palette[i];
    int at = -1;
    if (!taken_[i] || table_[i] == colour) {
      at = i;  // its own index, where it can: most frames map onto themselves
    } else {
      for (int g = 0; g < 256 && at < 0; ++g)
        if (taken_[g] && table_[g] == colour) at = g;
      for (int g = 0; g < 256 && at < 0; ++g)
        if (!taken_[g]) at = g;
    }
    if (at < 0) {
      // More than 256 colours in all: the nearest the table has.
      int best = 0;
      for (int g = 1; g < 256; ++g)
        if (Distance(table_[g], colour) < Distance(table_[best], colour)) best = g;
      at = best;
    } else {
      table_[at] = colour;
      taken_[at] = true;
    }
    map_[i] = static_cast<uint8_t>(at);
    identity = identity && at == i;
  }
  return identity;
}

void ApngRecorder::WriteHeld(std::optional<double> until_s) {
  PngDelay delay{kFinalDelaySeconds, 1};
  if (until_s) {
    delay = NearestDelay(*until_s - emitted_s_);
    emitted_s_ += static_cast<double>(delay.num) / static_cast<double>(delay.den);
  }
  if (file_.Failed()) return;  // the file is lost; spare the encoding

  Rect rect{0, 0, Frame::kWidth, Frame::kHeight};
  const bool same_colours = has_written_ && held_->palette == written_->palette;
  if (same_colours) {
    rect = ChangedRect(*held_, *written_);
    if (rect.width == 0) rect = {0, 0, 1, 1};  // a frame has at least one pixel
  }
  // The same colours map as before, unless a pixel takes one not seen yet.
  if (!same_colours || !map_identity_ || !has_map_) {
    map_identity_ = MapColours();
    has_map_ = true;
  } else {
    std::array<bool, 256> used{};
    for (int y = rect.top; y < rect.top + rect.height; ++y)
      for (int x = rect.left; x < rect.left + rect.width; ++x)
        used[held_->pixels[y * Frame::kWidth + x]] = true;
    bool all_mapped = true;
    for (int i = 0; i < 256 && all_mapped; ++i) all_mapped = !used[i] || (taken_[i] && map_[i] == i);
    if (!all_mapped) map_identity_ = MapColours();
  }

  auto job = std::make_unique<EncodeJob>();
  job->codec = EncodeJob::Codec::kPng;
  job->width = rect.width;
  job->height = rect.height;
  const auto width = static_cast<std::size_t>(rect.width);
  job->pixels.resize(width * static_cast<std::size_t>(rect.height));
  for (int y = 0; y < rect.height; ++y) {
    uint8_t* to = &job->pixels[static_cast<std::size_t>(y) * width];
    const uint8_t* from = &held_->pixels[(rect.top + y) * Frame::kWidth + rect.left];
    if (map_identity_) {
      std::memcpy(to, from, width);
    } else {
      for (std::size_t x = 0; x < width; ++x) to[x] = map_[from[x]];
    }
  }
  std::swap(held_, written_);
  has_written_ = true;
  queue_.Submit(std::move(job), {rect.left, rect.top, rect.width, rect.height, delay},
                [this](const QueuedFrame& frame, const EncodeJob& done) { WriteFrame(frame, done); });
  file_.FlushWhenFull();
}

void ApngRecorder::WriteCompressed(std::size_t keep) {
  queue_.WriteDone(keep, [this](const QueuedFrame& frame, const EncodeJob& job) { WriteFrame(frame, job); });
  file_.FlushWhenFull();
}

void ApngRecorder::WriteFrame(const QueuedFrame& frame, const EncodeJob& job) {
  if (file_.Failed()) return;
  if (job.compressed.empty()) {
    file_.Fail("the compression failed");
    return;
  }
  std::vector<uint8_t> control;
  PutPngU32(control, sequence_++);
  PutPngU32(control, static_cast<uint32_t>(frame.width));
  PutPngU32(control, static_cast<uint32_t>(frame.height));
  PutPngU32(control, static_cast<uint32_t>(frame.left));
  PutPngU32(control, static_cast<uint32_t>(frame.top));
  PutPngU16(control, frame.delay.num);
  PutPngU16(control, frame.delay.den);
  control.push_back(0);  // dispose: none, the next frame draws over this one
  control.push_back(0);  // blend: source, every pixel replaced
  std::vector<uint8_t>& out = file_.Bytes();
  AppendPngChunk(out, "fcTL", control);
  if (frames_ == 0) {
    // The first frame is the picture a viewer without animation shows.
    AppendPngChunk(out, "IDAT", job.compressed);
  } else {
    std::vector<uint8_t> data;
    data.reserve(4 + job.compressed.size());
    PutPngU32(data, sequence_++);
    data.insert(data.end(), job.compressed.begin(), job.compressed.end());
    AppendPngChunk(out, "fdAT", data);
  }
  ++frames_;
}

}  // namespace zor::host
