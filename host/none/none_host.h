// A host with no screen and no keyboard: the demo runs headless, its keys
// from standard input. It presents each frame only to a listener (a
// recording), rendering it only then.
#pragma once

#include <memory>

#include "host/frame/frame.h"
#include "platform/host.h"
#include "platform/pc.h"

namespace zor::host {

class NoneHost final : public platform::Host {
 public:
  // `listener` (may be null) takes every frame and the final screen.
  explicit NoneHost(PresentListener* listener = nullptr) : listener_(listener) {}

  bool HasConsole() const override { return false; }
  void Service(platform::Pc& pc, platform::HostCall call) override {
    if (call == platform::HostCall::kBlit) Present(pc);
  }
  // No key can ever arrive; the prompt is never shown without a console.
  void WaitForKey(platform::Pc&) override {}
  void ShowFinalScreen(platform::Pc& pc) override { Present(pc); }
  void Leave(platform::Pc&) override {}

 private:
  void Present(const platform::Pc& pc) {
    if (listener_ == nullptr) return;
    if (!frame_) frame_ = std::make_unique<Frame>();
    RenderFrame(pc.vga, *frame_);
    listener_->Presented(*frame_, pc.PresentTime());
  }

  PresentListener* listener_;
  std::unique_ptr<Frame> frame_;
};

}  // namespace zor::host
