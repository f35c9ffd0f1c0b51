#include "host/capture/encoder_pool.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "host/capture/helper_threads.h"
#include "host/capture/png_rows.h"

namespace zor::host {

EncoderPool::EncoderPool(int helpers) {
  StartHelpers([&] {
    for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { Work(); });
  });
}

EncoderPool::~EncoderPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

int EncoderPool::DefaultHelpers() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors <= 1 ? 0 : static_cast<int>(std::min(3u, processors - 1));
}

// The fastest level, matching runs only (Z_RLE): on the fire's filtered
// rows, measured over 300 steps, 9.5 % smaller than level 1's default
// strategy and 3 % smaller than level 6's, and the fastest of them.
constexpr int kDeflateLevel = 1;

struct PngDeflater::State {
  z_stream stream{};
  bool ready = false;
  std::vector<uint8_t> rows;
};

PngDeflater::PngDeflater() : state_(std::make_unique<State>()) {
  state_->ready = deflateInit2(&state_->stream, kDeflateLevel, Z_DEFLATED, 15, 9, Z_RLE) == Z_OK;
}

PngDeflater::~PngDeflater() {
  if (state_->ready) deflateEnd(&state_->stream);
}

void PngDeflater::Encode(EncodeJob& job) {
  job.compressed.clear();
  if (!state_->ready || deflateReset(&state_->stream) != Z_OK) return;
  std::vector<uint8_t>& rows = state_->rows;
  FilterRows(job.pixels.data(), job.width, job.height, job.bytes_per_pixel, rows);
  z_stream& z = state_->stream;
  job.compressed.resize(deflateBound(&z, static_cast<uLong>(rows.size())));
  z.next_in = rows.data();
  z.avail_in = static_cast<uInt>(rows.size());
  z.next_out = job.compressed.data();
  z.avail_out = static_cast<uInt>(job.compressed.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
    job.compressed.clear();
    return;
  }
  job.compressed.resize(job.compressed.size() - z.avail_out);
}

void EncoderPool::Encode(LzwEncoder& lzw, PngDeflater& deflater, EncodeJob& job) {
  if (job.codec == EncodeJob::Codec::kPng) {
    deflater.Encode(job);
    return;
  }
  lzw.Begin();
  lzw.Add(job.pixels.data(), job.pixels.size());
  lzw.End();
  job.compressed = lzw.blocks();
}

void EncoderPool::Submit(std::unique_ptr<EncodeJob> job) {
  if (threads_.empty()) {
    Encode(inline_lzw_, inline_deflater_, *job);
    job->started = job->done = true;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(job));
  }
  work_.notify_one();
}

std::unique_ptr<EncodeJob> EncoderPool::TakeOldest(bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (queue_.empty()) return nullptr;
  if (wait) {
    done_.wait(lock, [this] { return queue_.front()->done; });
  } else if (!queue_.front()->done) {
    return nullptr;
  }
  std::unique_ptr<EncodeJob> job = std::move(queue_.front());
  queue_.pop_front();
  return job;
}

std::size_t EncoderPool::Queued() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

void EncoderPool::Work() {
  LzwEncoder lzw;
  PngDeflater deflater;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    EncodeJob* job = nullptr;
    work_.wait(lock, [&] {
      for (const std::unique_ptr<EncodeJob>& queued : queue_) {
        if (!queued->started) {
          job = queued.get();
          break;
        }
      }
      return stopping_ || job != nullptr;
    });
    if (job == nullptr) return;  // stopping, and nothing left to start
    job->started = true;
    lock.unlock();
    Encode(lzw, deflater, *job);
    lock.lock();
    job->done = true;
    done_.notify_all();
  }
}

}  // namespace zor::host
