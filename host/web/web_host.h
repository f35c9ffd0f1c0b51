// The web page's host: the emulated screen on the page's canvas, keys from
// the page into the keyboard buffer, and the browser given control back
// from inside the demo's own loop (the build uses Asyncify).
#pragma once

#include <cstdint>

#include "host/present/presenter.h"
#include "host/web/page_picture.h"
#include "platform/dos.h"
#include "platform/host.h"

namespace zor::host {

class WebHost final : public platform::Host {
 public:
  // Above this speed the canvas is drawn once per display refresh.
  static constexpr double kMaxPresentsPerSecond = 70;

  // Frames come from `frames`, which outlives the host.
  explicit WebHost(FrameTaker& frames) : presenter_(frames, kMaxPresentsPerSecond) {}

  bool HasConsole() const override { return true; }
  // The keys typed meanwhile are taken as the browser runs (below).
  void PollKeys(platform::Pc&) override {}
  // Draws the frame when the presenter says so: every frame while the PC
  // runs at kMaxPresentsPerSecond or slower, faster on its beat. Lets the
  // browser run at least once a refresh, then takes the keys typed
  // meanwhile, the speed the page's control asks for and its request to
  // stop the run.
  void FrameDue(platform::Pc& pc, double due_s) override;
  // The PC waits for its next frame: the browser runs meanwhile.
  void Idle(platform::Pc& pc, double until_s) override;
  // Draws the canvas and lets the browser run until a key arrives or the
  // page asks the run to stop.
  void WaitForKey(platform::Pc& pc) override;
  // Draws the screen as it stands; the canvas keeps it after the run.
  void ShowFinalScreen(platform::Pc& pc) override;
  // Nothing to put back: the canvas keeps the last picture.
  void Leave(platform::Pc&) override {}

 private:
  void Present(const Frame& screen, double fps);
  // When the loop comes back from the browser: as soon as it has run, after
  // a sleep, or at the display's next refresh.
  enum class Wake { kAtOnce, kAfterSleep, kAtRefresh };
  // Lets the browser run until `wake` (the sleep's `sleep_ms`, and while the
  // page is hidden the wait for a refresh's), then takes the page's key
  // events, speed, stop request and Record presses, and while the PC is
  // held the presses of Pause that let it go on.
  void YieldToPage(platform::Pc& pc, Wake wake, int sleep_ms);
  // Holds the PC or lets it go on for each press of the page's Pause.
  void TakePausePresses(platform::Pc& pc);

  Presenter presenter_;
  PagePicture picture_;
  double last_yield_ms_ = 0;
  uint32_t frames_ = 0;      // blits so far, for the page's frame rate
  uint32_t keys_taken_ = 0;  // keys moved into the keyboard buffer
};

// Tells the page that the run has ended: the canvas holds its last picture.
void NotifyPageOfRunEnd();

}  // namespace zor::host
