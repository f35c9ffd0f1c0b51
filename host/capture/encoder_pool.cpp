/*
 * Each job stays in queue_, which owns it, from Submit until TakeOldest moves it out; a helper
 * only borrows a pointer to it. The started and done flags of queued jobs change under mutex_,
 * while helpers compress unlocked, so several jobs go on at once. Helpers may finish out of order,
 * but jobs leave by the front alone, which keeps submission order.
 */
#include "host/capture/encoder_pool.h"

#include <algorithm>
#include <cstring>

#include "host/capture/helper_threads.h"

namespace zor::host {

EncoderPool::EncoderPool(int helpers) {
  StartHelpers([&] {
    for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { Work(); });
  });
}

EncoderPool::~EncoderPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so that a helper about to sleep cannot miss it.
    stopping_ = true;
  }
  work_.notify_all();
  // A helper leaves only when no job is left to start, so jobs still queued are compressed first.
  for (std::thread& thread : threads_) thread.join();
}

int EncoderPool::DefaultHelpers() {
  const unsigned processors = Processors();
  // Two processors give 1 helper, eight give 3.
  return processors <= 1 ? 0 : static_cast<int>(std::min(3u, processors - 1));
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
    // Marked done before it is queued, so TakeOldest has nothing to wait for.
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
    // The finished job need not be the front one; the waiting thread checks again.
    done_.notify_all();
  }
}

}  // namespace zor::host
