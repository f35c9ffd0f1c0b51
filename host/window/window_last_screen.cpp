#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include "host/window/window_host_class.h"
#include "platform/font/font.h"

namespace zor::host::window {

void WindowHost::ShowFinalScreen(platform::Pc& pc) {
  const std::shared_ptr<const Frame> frame = presenter_.Current(pc);
  if (window_ == nullptr) return;
  Present(frame, true);
  if (pc.QuitRequested()) return;  // the window was closed: nothing more to show
  // The closing lines, or a fatal report, go on to the terminal the run was
  // started from when the window closes.
  if (from_terminal_) {
    closing_text_.clear();
    for (char32_t ch : ConsoleText(*frame)) platform::AppendUtf8(ch, closing_text_);
  }
  // With keys from a pipe or a file, nobody may be at the window to end it;
  // a report's key prompt has taken the key that ends the run already.
  if (pc.dos().StdinIsConsole() && !prompted_) KeepLastScreen(pc);
}

void WindowHost::KeepLastScreen(platform::Pc& pc) {
  // Fullscreen would hide the title that says the window waits: the window
  // comes back to its place on the desktop first.
  if (Fullscreen()) ToggleFullscreen();
  constexpr const char* kEndedTitle = "zor \u2013 ended, press a key";
  SetTitle(window_, kEndedTitle);
  // Polls as WaitForKey does.
  constexpr auto kPollInterval = std::chrono::milliseconds(4);
  bool ended = false;
  bool noticed = false;  // a screenshot's notice is in the title
  while (!ended && window_ != nullptr) {
    SDL_Event event;
    while (!ended && SDL_PollEvent(&event)) {
      switch (event.type) {
        case SDL_KEYDOWN: {
          // A key still held from the run repeats; only a new press ends,
          // and not Shift, Ctrl, Alt or the logo key pressed alone.
          if (event.key.repeat) break;
          const SDL_Scancode code = event.key.keysym.scancode;
          const KeyAction action = keys_.KeyDown(event.key.keysym);
          if (action.kind == KeyAction::Kind::kToggleFullscreen) {
            ToggleFullscreen();
          } else if (action.kind == KeyAction::Kind::kScreenshot) {
            SaveScreenshot();
            noticed = true;
          } else {
            ended = code < SDL_SCANCODE_LCTRL || code > SDL_SCANCODE_RGUI;
          }
          break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_QUIT:
          ended = true;
          break;
        case SDL_TEXTINPUT:
          break;  // the key press before it has ended the wait
        default:
          HandleEvent(pc, event);
          break;
      }
    }
    if (ended || DisplayLost(pc) || pc.QuitRequested()) break;
    HidePointerWhenIdle();
    StopWhenAsked(noticed ? nullptr : kEndedTitle);
    if (noticed && Clock::now() >= notice_until_) {
      SetTitle(window_, kEndedTitle);  // the notice has had its moment
      noticed = false;
    }
    RedrawWhenDue(pc);
    std::this_thread::sleep_for(std::min<Clock::duration>(kPollInterval, next_redraw_ - Clock::now()));
  }
}

void WindowHost::Leave(platform::Pc&) {
  Close();
  std::size_t done = 0;
  while (done < closing_text_.size()) {
    const long n = write(1, closing_text_.data() + done, closing_text_.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  closing_text_.clear();
}

}  // namespace zor::host::window
