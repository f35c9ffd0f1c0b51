#include "host/capture/encoder_pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>

namespace zor::host {

EncoderPool::EncoderPool(int helpers) {
  // The helpers start with every signal blocked: the run's handlers (break,
  // window size, terminal stop) run on its own thread.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { Work(); });
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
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

void EncoderPool::Encode(LzwEncoder& lzw, EncodeJob& job) {
  lzw.Begin();
  for (int y = 0; y < job.height; ++y) {
    lzw.Add(&job.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(job.width)],
            static_cast<std::size_t>(job.width));
  }
  lzw.End();
  job.blocks = lzw.blocks();
}

void EncoderPool::Submit(std::unique_ptr<EncodeJob> job) {
  if (threads_.empty()) {
    Encode(inline_lzw_, *job);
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
    Encode(lzw, *job);
    lock.lock();
    job->done = true;
    done_.notify_all();
  }
}

}  // namespace zor::host
