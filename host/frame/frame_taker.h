// Where the outputs of one run take their frames: the recordings and the
// host's presenter share one taker, so that a frame the PC finishes is
// copied from the VGA and rendered once however many of them take it.
#pragma once

#include <memory>
#include <vector>

#include "host/frame/frame.h"
#include "platform/pc.h"

namespace zor::host {

class FrameTaker {
 public:
  FrameTaker() = default;
  FrameTaker(const FrameTaker&) = delete;
  FrameTaker& operator=(const FrameTaker&) = delete;

  // The frame the PC has finished last (Pc::FramesFinished), for the call
  // that hands it to the host: taken from the VGA at the first ask and the
  // same frame for every ask until the PC finishes another.
  std::shared_ptr<const Frame> Due(const platform::Pc& pc);
  // The VGA as it stands now, taken anew at each ask: for a picture outside
  // the frames (while waiting for a key, a redraw, the last screen).
  std::shared_ptr<const Frame> Now(const platform::Pc& pc);

 private:
  // A frame nobody else holds, to take into: one of the spares when one is
  // free, else a new one kept as a spare.
  std::shared_ptr<Frame> Unheld();

  std::shared_ptr<const Frame> due_;
  long long due_number_ = -1;
  // Every frame this taker made; an output may keep one for as long as it
  // likes (the picture it shows), and a frame it lets go is taken into again.
  std::vector<std::shared_ptr<Frame>> frames_;
};

}  // namespace zor::host
