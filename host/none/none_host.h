// A host with no screen and no keyboard: the demo runs headless, its keys
// from standard input. Its presenter hands each frame to the capture (a
// recording), rendering it only then.
#pragma once

#include "host/frame/frame.h"
#include "host/present/presenter.h"
#include "platform/host.h"
#include "platform/pc.h"

namespace zor::host {

class NoneHost final : public platform::Host {
 public:
  // `capture` (may be null) takes every frame and the final screen.
  explicit NoneHost(PresentListener* capture = nullptr) : presenter_(platform::kVgaRefreshHz, capture) {}

  bool HasConsole() const override { return false; }
  void PollKeys(platform::Pc&) override {}
  void FrameDue(platform::Pc& pc, double due_s) override {
    presenter_.FrameDue(pc, due_s, /*can_show=*/false);
  }
  // No key can ever arrive; the prompt is never shown without a console.
  void WaitForKey(platform::Pc&) override {}
  void ShowFinalScreen(platform::Pc& pc) override { presenter_.FinalScreen(pc); }
  void Leave(platform::Pc&) override {}

 private:
  Presenter presenter_;
};

}  // namespace zor::host
