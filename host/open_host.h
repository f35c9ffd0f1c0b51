// Opening the run's host: picked from the settings' video host, with a
// recording around it when the settings ask for one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/settings/settings.h"
#include "platform/host.h"

namespace zor::host {

// The host a run uses, with the recording around it.
class OpenedHost {
 public:
  virtual ~OpenedHost() = default;
  virtual platform::Host& host() = 0;
  // True when a recording was asked for and could not be made; known once
  // the host has left.
  virtual bool RecordingFailed() const { return false; }
  // The PC's speed to start at (frames a second, or platform::kMaxSpeed).
  virtual double Speed() const = 0;
};

// The host table's name for `wanted` (settings.video's name): that host's own name, or,
// for an empty one, the first host that `available` says may serve here
// (the window, then the terminal, then none). Null for an unknown name.
const char* ChooseHost(std::string_view wanted, const std::function<bool(std::string_view name)>& available);

// Opens the host the settings choose: settings.video (kBest: the best
// available, a host that cannot serve here passing on to the next), with
// settings.record around it (empty: no recording), the PC to start at
// settings.fps (none: 70 with a screen, max without). Returns null with a
// message in `error` for a recording that cannot be written.
std::unique_ptr<OpenedHost> OpenHost(const Settings& settings, std::string* error);

}  // namespace zor::host
