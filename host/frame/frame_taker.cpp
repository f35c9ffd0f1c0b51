#include "host/frame/frame_taker.h"

namespace zor::host {

std::shared_ptr<const Frame> FrameTaker::Due(const platform::Pc& pc) {
  if (due_ == nullptr || due_number_ != pc.FramesFinished()) {
    due_.reset();  // free to be taken into again
    std::shared_ptr<Frame> frame = Unheld();
    frame->Take(pc.vga);
    due_ = std::move(frame);
    due_number_ = pc.FramesFinished();
  }
  return due_;
}

std::shared_ptr<const Frame> FrameTaker::Now(const platform::Pc& pc) {
  std::shared_ptr<Frame> frame = Unheld();
  frame->Take(pc.vga);
  return frame;
}

std::shared_ptr<Frame> FrameTaker::Unheld() {
  // Held by the list alone: nobody else can see it change. The outputs keep
  // a frame or two each, so the list stays short.
  for (const std::shared_ptr<Frame>& frame : frames_) {
    if (frame.use_count() == 1) return frame;
  }
  frames_.push_back(std::make_shared<Frame>());
  return frames_.back();
}

}  // namespace zor::host
