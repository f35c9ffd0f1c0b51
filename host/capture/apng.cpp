#include "host/capture/apng.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "host/capture/changed_rect.h"

namespace zor::host {
namespace {

constexpr std::size_t kFlushBytes = 1 << 18;
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Where the animation control and the colour table stand: written with
// placeholders at the start, filled in once the frames and colours are known.
constexpr uint64_t kAnimationControlAt = 8 + 25;
constexpr uint64_t kColourTableAt = kAnimationControlAt + 20;

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// A whole chunk: length, type, data, and the CRC of type and data.
void AppendChunkTo(std::vector<uint8_t>& out, const char* type, const uint8_t* data, std::size_t size) {
  PutU32(out, static_cast<uint32_t>(size));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  uLong crc = crc32(0, nullptr, 0);
  crc = crc32(crc, &out[type_at], static_cast<uInt>(4 + size));
  PutU32(out, static_cast<uint32_t>(crc));
}

std::vector<uint8_t> AnimationControl(uint32_t frames) {
  std::vector<uint8_t> data;
  PutU32(data, frames);
  PutU32(data, 0);  // plays: forever, as the GIF loops
  std::vector<uint8_t> chunk;
  AppendChunkTo(chunk, "acTL", data.data(), data.size());
  return chunk;
}

std::vector<uint8_t> ColourTable(const std::array<Rgb8, 256>& table) {
  std::vector<uint8_t> data;
  for (const Rgb8& c : table) data.insert(data.end(), {c.r, c.g, c.b});
  std::vector<uint8_t> chunk;
  AppendChunkTo(chunk, "PLTE", data.data(), data.size());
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
  std::unique_ptr<ApngRecorder> recorder(new ApngRecorder(path));
  if (!recorder->file_.Open(path, error)) {
    recorder->finished_ = true;
    return nullptr;
  }
  std::vector<uint8_t>& out = recorder->out_;
  out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
  std::vector<uint8_t> header;
  PutU32(header, Frame::kWidth);
  PutU32(header, Frame::kHeight);
  header.insert(header.end(), {8, 3, 0, 0, 0});  // 8 bits, indexed, deflate, no filter choice, no interlace
  recorder->AppendChunk("IHDR", header.data(), header.size());
  const std::vector<uint8_t> control = AnimationControl(0);
  out.insert(out.end(), control.begin(), control.end());
  const std::vector<uint8_t> table = ColourTable(recorder->table_);
  out.insert(out.end(), table.begin(), table.end());
  // Written through at once, so that a file that cannot take data (a full
  // disk) is found before the run starts.
  recorder->Flush();
  if (!recorder->failure_reason_.empty()) {
    *error = recorder->failure_reason_;
    recorder->finished_ = true;
    recorder->file_.Discard();
    return nullptr;
  }
  return recorder;
}

ApngRecorder::ApngRecorder(std::string path)
    : path_(std::move(path)),
      held_(std::make_unique<Frame>()),
      written_(std::make_unique<Frame>()),
      pool_(std::make_unique<EncoderPool>(EncoderPool::DefaultHelpers())) {
  out_.reserve(kFlushBytes + 65536);
}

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
  AppendChunk("IEND", nullptr, 0);
  Flush();
  if (!file_.IsOpen()) return;  // failed earlier: already discarded
  std::string reason;
  const std::vector<uint8_t> control = AnimationControl(frames_);
  const std::vector<uint8_t> table = ColourTable(table_);
  if (!file_.WriteAt(kAnimationControlAt, control.data(), control.size(), &reason) ||
      !file_.WriteAt(kColourTableAt, table.data(), table.size(), &reason) || !file_.Commit(&reason)) {
    NoteFailure(reason);
  }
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
  if (!failure_reason_.empty()) return;  // the file is lost; spare the encoding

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
  queued_.push_back({rect.left, rect.top, rect.width, rect.height, delay});
  pool_->Submit(std::move(job));
  std::swap(held_, written_);
  has_written_ = true;
  WriteCompressed(kMaxQueued - 1);
}

void ApngRecorder::WriteCompressed(std::size_t keep) {
  for (;;) {
    std::unique_ptr<EncodeJob> job = pool_->TakeOldest(pool_->Queued() > keep);
    if (!job) break;
    const QueuedFrame frame = queued_.front();
    queued_.pop_front();
    if (failure_reason_.empty()) WriteFrame(frame, *job);
  }
  if (out_.size() >= kFlushBytes) Flush();
}

void ApngRecorder::WriteFrame(const QueuedFrame& frame, const EncodeJob& job) {
  if (job.compressed.empty()) {
    NoteFailure("the compression failed");
    return;
  }
  std::vector<uint8_t> control;
  PutU32(control, sequence_++);
  PutU32(control, static_cast<uint32_t>(frame.width));
  PutU32(control, static_cast<uint32_t>(frame.height));
  PutU32(control, static_cast<uint32_t>(frame.left));
  PutU32(control, static_cast<uint32_t>(frame.top));
  PutU16(control, frame.delay.num);
  PutU16(control, frame.delay.den);
  control.push_back(0);  // dispose: none, the next frame draws over this one
  control.push_back(0);  // blend: source, every pixel replaced
  AppendChunk("fcTL", control.data(), control.size());
  if (frames_ == 0) {
    // The first frame is the picture a viewer without animation shows.
    AppendChunk("IDAT", job.compressed.data(), job.compressed.size());
  } else {
    std::vector<uint8_t> data;
    data.reserve(4 + job.compressed.size());
    PutU32(data, sequence_++);
    data.insert(data.end(), job.compressed.begin(), job.compressed.end());
    AppendChunk("fdAT", data.data(), data.size());
  }
  ++frames_;
}

void ApngRecorder::AppendChunk(const char* type, const uint8_t* data, std::size_t size) {
  AppendChunkTo(out_, type, data, size);
}

void ApngRecorder::Flush() {
  std::string reason;
  if (failure_reason_.empty() && !out_.empty() && !file_.Write(out_.data(), out_.size(), &reason))
    NoteFailure(reason);
  out_.clear();
}

void ApngRecorder::NoteFailure(const std::string& reason) {
  if (failure_reason_.empty()) {
    failure_reason_ = reason;
    write_error_ = "cannot write the recording " + path_ + ": " + reason;
  }
  // The recording is lost: the partial file goes at once, and a file that
  // stood at the target's name stays as it was.
  file_.Discard();
}

}  // namespace zor::host
