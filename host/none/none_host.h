// A host with no screen and no keyboard: the demo runs headless, its keys
// from standard input. A recording still takes every frame (RecordingHost).
#pragma once

#include "platform/host.h"

namespace zor::host {

class NoneHost final : public platform::Host {
 public:
  bool HasConsole() const override { return false; }
  void PollKeys(platform::Pc&) override {}
  void FrameDue(platform::Pc&, double) override {}
  // No key can ever arrive; the prompt is never shown without a console.
  void WaitForKey(platform::Pc&) override {}
  void ShowFinalScreen(platform::Pc&) override {}
  void Leave(platform::Pc&) override {}
};

}  // namespace zor::host
