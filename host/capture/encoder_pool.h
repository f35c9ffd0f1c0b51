// Compresses a recording's frames (GIF or PNG) on helper threads, a few at a time, and
// hands them back in the order they came, so that the run's own thread only
// renders and writes. With no helpers (a single processor) each frame is
// compressed at once on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host/capture/lzw.h"

namespace zor::host {

// One frame's rectangle of pixels, row after row, and once compressed its
// GIF sub-blocks, or for PNG the zlib stream of its filtered rows. A PNG
// job's pixels are colour indices or, with 3 bytes a pixel, red, green, blue.
struct EncodeJob {
  enum class Codec { kGif, kPng };
  Codec codec = Codec::kGif;
  int width = 0, height = 0;
  int bytes_per_pixel = 1;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> compressed;
  bool started = false, done = false;
};

// Deflates PNG rows, keeping zlib's state from one frame to the next.
class PngDeflater {
 public:
  PngDeflater();
  ~PngDeflater();
  PngDeflater(const PngDeflater&) = delete;
  PngDeflater& operator=(const PngDeflater&) = delete;
  // Fills job.compressed from job.pixels; empty if zlib failed.
  void Encode(EncodeJob& job);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class EncoderPool {
 public:
  // `helpers` threads, which never take a signal meant for the process.
  explicit EncoderPool(int helpers);
  ~EncoderPool();
  EncoderPool(const EncoderPool&) = delete;
  EncoderPool& operator=(const EncoderPool&) = delete;

  // How many helpers a pool gets on this machine: one processor is left to
  // the run itself; at most 3.
  static int DefaultHelpers();

  // Queues a job for compression.
  void Submit(std::unique_ptr<EncodeJob> job);
  // The oldest queued job once it is compressed (waiting for it when `wait`),
  // or null when none is queued, or (without `wait`) the oldest is not done.
  std::unique_ptr<EncodeJob> TakeOldest(bool wait);
  // Jobs queued and not yet taken back.
  std::size_t Queued();

 private:
  void Work();
  static void Encode(LzwEncoder& lzw, PngDeflater& deflater, EncodeJob& job);

  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<std::unique_ptr<EncodeJob>> queue_;  // in submission order
  bool stopping_ = false;
  LzwEncoder inline_lzw_;  // for a pool without helpers
  PngDeflater inline_deflater_;
  std::vector<std::thread> threads_;
};

// A recorder's frames on their way through the pool: each job with what the
// recorder needs to write it once compressed (its place, its delay...), given
// back in the order they came. A few are compressed at a time; more wait for
// the oldest to be written.
template <typename Meta>
class EncodeQueue {
 public:
  EncodeQueue() : pool_(EncoderPool::DefaultHelpers()) {}

  // Queues `job`, then writes what is done while more than a few are queued.
  template <typename Write>
  void Submit(std::unique_ptr<EncodeJob> job, Meta meta, Write&& write) {
    metas_.push_back(std::move(meta));
    pool_.Submit(std::move(job));
    WriteDone(kInFlight - 1, write);
  }
  // Calls write(meta, job) for each compressed frame, oldest first, waiting
  // until at most `keep` are left queued.
  template <typename Write>
  void WriteDone(std::size_t keep, Write&& write) {
    while (std::unique_ptr<EncodeJob> job = pool_.TakeOldest(pool_.Queued() > keep)) {
      Meta meta = std::move(metas_.front());
      metas_.pop_front();
      write(meta, *job);
    }
  }

 private:
  static constexpr std::size_t kInFlight = 8;
  EncoderPool pool_;
  std::deque<Meta> metas_;
};

}  // namespace zor::host
