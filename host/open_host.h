// Picking the host from ZOR_VIDEO and wrapping it in a recorder for ZOR_RECORD.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"

namespace zor::host {

// The host a run uses, with whatever it wraps.
class HostStack {
 public:
  virtual ~HostStack() = default;
  virtual platform::Host& host() = 0;
  // True when a recording was asked for and could not be made; known once
  // the host has left.
  virtual bool RecordingFailed() const { return false; }
  // The PC's speed to start at (frames a second, or platform::kMaxSpeed).
  virtual double Speed() const = 0;
};

// `video` is ZOR_VIDEO (null or empty: the best available, a host that
// cannot serve here passing on to the next), `record` is ZOR_RECORD (null or
// empty: no recording), `fps` is ZOR_FPS (null or empty: 70 with a screen,
// max without). Returns null with a message in `error` for a value that
// cannot be used or a recording that cannot be written.
std::unique_ptr<HostStack> OpenHost(const char* video, const char* record, const char* fps,
                                    std::string* error);

}  // namespace zor::host
