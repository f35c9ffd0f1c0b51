/*
 * Passes one picture at a time to a worker thread and back. Start copies the screen and sets
 * kMaking, Run emits the picture and sets kMade, and Take moves the bytes out and returns to
 * kIdle. wake_ rouses the worker, made_ those waiting for it.
 */
#include "host/terminal/picture_thread.h"

#include <chrono>
#include <utility>

namespace zor::host {

PictureThread::~PictureThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void PictureThread::Start(ImagePainter& painter, const Frame& vga, std::string head) {
  // Run reads screen_ unlocked, so it must finish before the copy below; a picture made but not
  // taken is replaced.
  Wait();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    painter_ = &painter;
    screen_.CopyFrom(vga);
    head_bytes_ = head.size();
    bytes_ = std::move(head);
    state_ = State::kMaking;
  }
  if (!thread_.joinable()) thread_ = StartQuietThread([this] { Run(); });
  wake_.notify_one();
}

bool PictureThread::Busy() {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == State::kMaking;
}

void PictureThread::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  made_.wait(lock, [this] { return state_ != State::kMaking; });
}

void PictureThread::WaitFor(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  made_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return state_ != State::kMaking; });
}

// With a head of 8 bytes and 108 in all, the image size is 100.
bool PictureThread::Take(std::string* bytes, std::size_t* image_bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::kMade) return false;
  *image_bytes = bytes_.size() - head_bytes_;
  *bytes = std::move(bytes_);
  bytes_.clear();
  state_ = State::kIdle;
  return true;
}

void PictureThread::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || state_ == State::kMaking; });
    // Tested before stopping_, so a picture already handed over is still made.
    if (state_ == State::kMaking) {
      // The painter, the screen and the bytes are this thread's until made.
      ImagePainter* painter = painter_;
      std::string bytes = std::move(bytes_);
      // Unlocked, so that Busy and Take need not wait out Emit.
      lock.unlock();
      painter->Emit(screen_, bytes);
      lock.lock();
      bytes_ = std::move(bytes);
      state_ = State::kMade;
      made_.notify_all();
      continue;
    }
    if (stopping_) return;
  }
}

}  // namespace zor::host
