// The terminal's images made on a thread of their own, so that the PC's
// thread spends only a copy of the screen on each, never the making: one
// picture at a time, handed over, made, taken back.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "host/frame/frame.h"
#include "host/terminal/graphics.h"

namespace zor::host {

class PictureThread {
 public:
  PictureThread() = default;
  // Waits for the picture being made, then ends the thread.
  ~PictureThread();
  PictureThread(const PictureThread&) = delete;
  PictureThread& operator=(const PictureThread&) = delete;

  // Starts making the picture of `vga` with `painter` (ImagePainter::Emit),
  // which nothing else may touch until it is taken (or Wait returns); it
  // is to follow `head`.
  void Start(ImagePainter& painter, const Frame& vga, std::string head);
  // True while a picture is being made.
  bool Busy();
  // Waits for the picture being made, if any; or at most `seconds`.
  void Wait();
  void WaitFor(double seconds);
  // The picture made, once it is: `head` and the picture after it into
  // `bytes`, the picture's own size in `image_bytes`. False while one is
  // being made, or none was started.
  bool Take(std::string* bytes, std::size_t* image_bytes);

 private:
  enum class State { kIdle, kMaking, kMade };
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_, made_;
  State state_ = State::kIdle;
  bool stopping_ = false;
  ImagePainter* painter_ = nullptr;
  Frame screen_;
  std::string bytes_;
  std::size_t head_bytes_ = 0;
  std::thread thread_;
};

// A thread that takes none of the signals meant for the process (they stay
// with the run's own thread, whose handlers put the terminal back).
std::thread StartQuietThread(std::function<void()> body);

}  // namespace zor::host
