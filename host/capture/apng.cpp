#include "host/capture/apng.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "host/capture/changed_rect.h"
#include "host/capture/png_chunks.h"
#include "host/capture/png_rows.h"
#include "host/capture/zlib_stream.h"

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

// The still has flames once this share of its pixels is lit (1/8; a
// grown fire lights 15 %); failing that, the most lit of this many frames.
constexpr long kLitShareOfStill = 8;
constexpr int kStillWaitFrames = 210;
constexpr int kPixels = Frame::kWidth * Frame::kHeight;

}  // namespace

PngDelay NearestDelay(double seconds) {
  constexpr double kTolerance = 1e-6;
  constexpr long long kMax = 65535;
  if (!(seconds >= 0.5 / static_cast<double>(kMax))) return {0, 1};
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
  if (best.num == 0) best = {1, static_cast<uint16_t>(kMax)};  // nearer than 0
  return best;
}

std::unique_ptr<ApngRecorder> ApngRecorder::Open(const std::string& path, std::string* error) {
  std::unique_ptr<ApngRecorder> recorder(new ApngRecorder());
  recorder->path_ = path;
  recorder->finished_ = true;  // until the file has its start: nothing to finish
  if (!recorder->Begin(error)) return nullptr;
  recorder->finished_ = false;
  return recorder;
}

std::unique_ptr<ApngRecorder> ApngRecorder::OpenNumbered(const std::string& folder, std::string* error) {
  std::unique_ptr<ApngRecorder> recorder(new ApngRecorder());
  recorder->path_ = folder;
  recorder->numbered_ = true;
  recorder->finished_ = true;
  if (!recorder->Begin(error)) return nullptr;
  recorder->finished_ = false;
  return recorder;
}

ApngRecorder::ApngRecorder()
    : file_(std::make_unique<RecordingFile>()),
      held_(std::make_unique<Image>()),
      written_(std::make_unique<Image>()) {}

ApngRecorder::~ApngRecorder() { Finish(); }

bool ApngRecorder::Begin(std::string* error) {
  // A numbered recording's path_ is its folder.
  if (!(numbered_ ? file_->OpenNumbered(path_, "zor-", ".png", error) : file_->Open(path_, error)))
    return false;
  std::vector<uint8_t>& out = file_->Bytes();
  AppendPngStart(out, Frame::kWidth, Frame::kHeight, rgb_ ? PngColour::kRgb : PngColour::kIndexed);
  const std::vector<uint8_t> control = AnimationControl(0);
  out.insert(out.end(), control.begin(), control.end());
  if (!rgb_) {
    const std::vector<uint8_t> table = ColourTable(table_);
    out.insert(out.end(), table.begin(), table.end());
  }
  // Written through at once, so that a file that cannot take data (a full
  // disk) is found before the run starts.
  file_->Flush();
  if (file_->Failed()) {
    *error = file_->Reason();
    return false;
  }
  return true;
}

void ApngRecorder::FrameDrawn(const Image& frame, double length_s) {
  if (finished_) return;
  Add(frame, timeline_.Place(length_s));
}

void ApngRecorder::LastScreen(const Image& frame) {
  if (finished_) return;
  Add(frame, timeline_.PlaceLast());
}

void ApngRecorder::Add(const Image& frame, double at_s) {
  if (has_held_) WriteHeld(at_s);
  *held_ = frame;
  held_at_s_ = at_s;
  has_held_ = true;
}

void ApngRecorder::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!has_held_ && !has_written_) {
    // An APNG has at least one frame: a black one for a run that drew none.
    held_->pixels.fill(0);
    held_->palette.fill({});
    has_held_ = true;
  }
  if (has_held_) WriteHeld(std::nullopt);
  has_held_ = false;
  if (!still_picked_ && best_) PickStill(*best_);
  WriteCompressed(0);
  AppendPngChunk(file_->Bytes(), "IEND", nullptr, 0);
  file_->Flush();
  file_->WriteAt(kAnimationControlAt, AnimationControl(frames_));
  if (!rgb_) file_->WriteAt(kColourTableAt, ColourTable(table_));
  file_->Commit();
  if (!file_->Failed()) saved_path_ = file_->Path();
}

bool ApngRecorder::MapColours(const Image& frame, const Rect& rect) {
  if (frame.palette != mapped_palette_) {
    mapped_.fill(false);
    mapped_palette_ = frame.palette;
  }
  std::array<bool, 256> used{};
  for (int y = rect.top; y < rect.top + rect.height; ++y) {
    const uint8_t* row = &frame.pixels[y * Frame::kWidth + rect.left];
    for (int x = 0; x < rect.width; ++x) used[row[x]] = true;
  }
  for (int i = 0; i < 256; ++i) {
    if (!used[i] || mapped_[i]) continue;
    const Rgb8 colour = frame.palette[i];
    int at = -1;
    // The entry that holds the colour already, its own index where that is
    // free (most frames then map onto themselves), or any free entry.
    if (taken_[i] && table_[i] == colour) at = i;
    for (int g = 0; g < 256 && at < 0; ++g)
      if (taken_[g] && table_[g] == colour) at = g;
    if (at < 0 && !taken_[i]) at = i;
    for (int g = 0; g < 256 && at < 0; ++g)
      if (!taken_[g]) at = g;
    if (at < 0) return false;
    if (!taken_[at]) {
      taken_[at] = true;
      table_[at] = colour;
    }
    map_[i] = static_cast<uint8_t>(at);
    mapped_[i] = true;
  }
  return true;
}

void ApngRecorder::WriteHeld(std::optional<double> until_s) {
  PngDelay delay{kFinalDelaySeconds, 1};
  if (until_s) {
    delay = NearestDelay(*until_s - emitted_s_);
    emitted_s_ += static_cast<double>(delay.num) / static_cast<double>(delay.den);
  }
  if (file_->Failed()) return;  // the file is lost; spare the encoding

  Rect rect{0, 0, Frame::kWidth, Frame::kHeight};
  if (has_written_ && held_->palette == written_->palette) {
    rect = ChangedRect(*held_, *written_);
    if (rect.width == 0) rect = {0, 0, 1, 1};  // a frame has at least one pixel
  }
  if (!rgb_ && !MapColours(*held_, rect)) SwitchToRgb();
  if (file_->Failed()) return;
  if (!still_picked_) ConsiderStill();
  Submit(*held_, {false, rect.left, rect.top, rect.width, rect.height, delay});
  std::swap(held_, written_);
  has_written_ = true;
}

void ApngRecorder::Submit(const Image& frame, const QueuedFrame& where) {
  auto job = std::make_unique<EncodeJob>();
  job->codec = EncodeJob::Codec::kPng;
  job->width = where.width;
  job->height = where.height;
  job->bytes_per_pixel = rgb_ ? 3 : 1;
  const auto width = static_cast<std::size_t>(where.width);
  job->pixels.resize(width * static_cast<std::size_t>(where.height) *
                     static_cast<std::size_t>(job->bytes_per_pixel));
  uint8_t* to = job->pixels.data();
  for (int y = 0; y < where.height; ++y) {
    const uint8_t* from = &frame.pixels[(where.top + y) * Frame::kWidth + where.left];
    if (rgb_) {
      for (std::size_t x = 0; x < width; ++x) {
        const Rgb8 c = frame.palette[from[x]];
        *to++ = c.r;
        *to++ = c.g;
        *to++ = c.b;
      }
    } else {
      for (std::size_t x = 0; x < width; ++x) *to++ = map_[from[x]];
    }
  }
  queue_.Submit(std::move(job), where,
                [this](const QueuedFrame& frame, const EncodeJob& done) { WriteFrame(frame, done); });
  file_->FlushWhenFull();
}

void ApngRecorder::ConsiderStill() {
  std::array<bool, 256> lit_colour{};
  for (int i = 0; i < 256; ++i) lit_colour[i] = held_->palette[i] != Rgb8{};
  long lit = 0;
  for (uint8_t p : held_->pixels) lit += lit_colour[p];
  if (lit > best_lit_) {
    best_lit_ = lit;
    if (!best_) best_ = std::make_unique<Image>();
    *best_ = *held_;
  }
  if (best_lit_ * kLitShareOfStill >= kPixels || ++frames_considered_ >= kStillWaitFrames) PickStill(*best_);
}

void ApngRecorder::PickStill(const Image& frame) {
  still_picked_ = true;
  const Rect whole{0, 0, Frame::kWidth, Frame::kHeight};
  // Its colours have their entries already: it is one of the frames.
  if (rgb_ || MapColours(frame, whole)) Submit(frame, {true, 0, 0, Frame::kWidth, Frame::kHeight, {}});
  best_.reset();
}

void ApngRecorder::SwitchToRgb() {
  // Every frame so far, the still first, goes into the file, which is then
  // read back frame by frame into a new one.
  if (!still_picked_ && best_) PickStill(*best_);
  WriteCompressed(0);
  file_->Flush();
  if (file_->Failed()) return;
  replaced_ = std::move(file_);
  file_ = std::make_unique<RecordingFile>();
  rgb_ = true;
  std::string reason;
  if (!Begin(&reason)) {
    file_->Fail(reason);
    replaced_->Fail(reason);
    return;
  }
  frames_ = sequence_ = 0;
  still_written_ = false;
  const uint64_t end = replaced_->Flushed();
  uint64_t at = kColourTableAt + 12 + 3 * 256;
  QueuedFrame where{};
  std::vector<uint8_t> chunk, rows, indices;
  while (at + 12 <= end && !file_->Failed()) {
    uint8_t head[8];
    if (!replaced_->ReadAt(at, head, sizeof head)) break;
    const uint32_t length = static_cast<uint32_t>(head[0]) << 24 | static_cast<uint32_t>(head[1]) << 16 |
                            static_cast<uint32_t>(head[2]) << 8 | head[3];
    chunk.resize(length);
    if (length > 0 && !replaced_->ReadAt(at + 8, chunk.data(), length)) break;
    at += 12 + static_cast<uint64_t>(length);
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    auto u32 = [&](std::size_t i) {
      return static_cast<int>(static_cast<uint32_t>(chunk[i]) << 24 |
                              static_cast<uint32_t>(chunk[i + 1]) << 16 |
                              static_cast<uint32_t>(chunk[i + 2]) << 8 | chunk[i + 3]);
    };
    std::size_t skip = 0;
    if (type == "fcTL") {
      where = {false,
               u32(12),
               u32(16),
               u32(4),
               u32(8),
               {static_cast<uint16_t>(chunk[20] << 8 | chunk[21]),
                static_cast<uint16_t>(chunk[22] << 8 | chunk[23])}};
      continue;
    }
    if (type == "IDAT") {
      where = {true, 0, 0, Frame::kWidth, Frame::kHeight, {}};
    } else if (type == "fdAT") {
      skip = 4;
    } else {
      continue;
    }
    const auto width = static_cast<std::size_t>(where.width), height = static_cast<std::size_t>(where.height);
    rows.resize((width + 1) * height);
    if (!Inflate(chunk.data() + skip, chunk.size() - skip, rows.data(), rows.size()) ||
        !UnfilterRows(rows.data(), where.width, where.height, 1, indices)) {
      file_->Fail("the recording could not be read back");
      break;
    }
    auto job = std::make_unique<EncodeJob>();
    job->codec = EncodeJob::Codec::kPng;
    job->width = where.width;
    job->height = where.height;
    job->bytes_per_pixel = 3;
    job->pixels.resize(indices.size() * 3);
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const Rgb8 c = table_[indices[i]];
      job->pixels[3 * i] = c.r;
      job->pixels[3 * i + 1] = c.g;
      job->pixels[3 * i + 2] = c.b;
    }
    queue_.Submit(std::move(job), where,
                  [this](const QueuedFrame& frame, const EncodeJob& done) { WriteFrame(frame, done); });
    file_->FlushWhenFull();
  }
  // The older file goes; the object stays until the new one is done, which
  // keeps their hold on the file-size signal in order.
  replaced_->Fail("written again in red, green and blue");
}

void ApngRecorder::WriteCompressed(std::size_t keep) {
  queue_.WriteDone(keep, [this](const QueuedFrame& frame, const EncodeJob& job) { WriteFrame(frame, job); });
  file_->FlushWhenFull();
}

void ApngRecorder::WriteFrame(const QueuedFrame& frame, const EncodeJob& job) {
  if (file_->Failed()) return;
  if (job.compressed.empty()) {
    file_->Fail("the compression failed");
    return;
  }
  if (frame.still) {
    // The picture a viewer without animation shows, then the frames that
    // waited for it.
    std::vector<uint8_t>& out = file_->Bytes();
    AppendPngChunk(out, "IDAT", job.compressed);
    out.insert(out.end(), after_still_.begin(), after_still_.end());
    std::vector<uint8_t>().swap(after_still_);
    still_written_ = true;
    return;
  }
  std::vector<uint8_t>& out = still_written_ ? file_->Bytes() : after_still_;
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
  AppendPngChunk(out, "fcTL", control);
  std::vector<uint8_t> data;
  data.reserve(4 + job.compressed.size());
  PutPngU32(data, sequence_++);
  data.insert(data.end(), job.compressed.begin(), job.compressed.end());
  AppendPngChunk(out, "fdAT", data);
  ++frames_;
}

}  // namespace zor::host
