#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "host/capture/screenshot.h"
#include "host/capture/screenshot_file.h"
#include "host/window/window_host_class.h"

namespace zor::host::window {

bool WindowHost::DisplayLost(platform::Pc& pc) {
  if (watch_ == nullptr || !watch_->Lost()) return false;
  if (!loss_reported_) {
    std::fputs("zor: the display went away\n", stderr);
    loss_reported_ = true;
  }
  pc.RequestQuit();
  return true;
}

void WindowHost::FrameDue(platform::Pc& pc, double due_s) {
  std::shared_ptr<const Frame> frame = presenter_.FrameDue(pc, due_s, window_ != nullptr);
  if (window_ == nullptr) return;
  if (Clock::now() >= notice_until_) ShowSpeed(pc);
  if (frame == nullptr) return;
  PumpEvents(pc);
  if (DisplayLost(pc)) return;
  Present(std::move(frame), false);
}

void WindowHost::Idle(platform::Pc& pc, double until_s) {
  if (window_ == nullptr) return Host::Idle(pc, until_s);
  PumpEvents(pc);
  if (Clock::now() >= notice_until_) ShowSpeed(pc);  // a pause, or a notice over while held
  // A window exposed or resized gets its picture at once; the next frame
  // is not due yet, so it is the one already shown.
  if (!DisplayLost(pc) && redraw_wanted_ && shown_ != nullptr) Draw();
  pc.monotonic().SleepUntil(std::min(until_s, pc.monotonic().Now() + kIdlePollSeconds));
}

void WindowHost::WaitForKey(platform::Pc& pc) {
  // Polls rather than SDL_WaitEventTimeout: SDL 2.26 may later send that
  // wait's wake-up to a window already destroyed, which ends the process.
  constexpr auto kPollInterval = std::chrono::milliseconds(4);
  while (window_ != nullptr) {
    PumpEvents(pc);
    if (DisplayLost(pc) || pc.QuitRequested()) return;
    if (pc.keyboard.HasKey()) {
      prompted_ = true;
      return;
    }
    RedrawWhenDue(pc);
    std::this_thread::sleep_for(std::min<Clock::duration>(kPollInterval, next_redraw_ - Clock::now()));
  }
}

void WindowHost::RedrawWhenDue(platform::Pc& pc) {
  const Clock::time_point now = Clock::now();
  if (now < next_redraw_) return;
  next_redraw_ = std::max(next_redraw_ + kPresentInterval, now);
  Present(presenter_.Current(pc), false);
}

void WindowHost::PumpEvents(platform::Pc& pc) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(pc, event);
  HidePointerWhenIdle();
  StopWhenAsked(nullptr);
}

void WindowHost::HidePointerWhenIdle() {
  const bool hide = Clock::now() - pointer_moved_ >= kPointerRest;
  if (hide == pointer_hidden_) return;
  SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
  pointer_hidden_ = hide;
}

void WindowHost::StopWhenAsked(const char* title) {
  if (!stop_requests_.Take()) return;
  SetTitle(window_, "zor \u2013 stopped (fg goes on)");
  StopRequests::StopNow();
  if (title != nullptr) {
    SetTitle(window_, title);
  } else {
    notice_until_ = {};
    presenter_.ForgetTitle();  // the next frame names the speed again
  }
}

void WindowHost::HandleEvent(platform::Pc& pc, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      pc.RequestQuit();
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        pc.RequestQuit();
      } else {
        redraw_wanted_ = true;  // exposed, resized, shown...: draw the picture again
        window_size_known_ = false;
      }
      break;
    case SDL_KEYDOWN: {
      const KeyAction action = keys_.KeyDown(event.key.keysym);
      switch (action.kind) {
        case KeyAction::Kind::kKey:
          pc.keyboard.Push(action.key);
          break;
        case KeyAction::Kind::kToggleFullscreen:
          if (!event.key.repeat) ToggleFullscreen();
          break;
        case KeyAction::Kind::kScreenshot:
          if (!event.key.repeat) SaveScreenshot();
          break;
        case KeyAction::Kind::kSlower:
        case KeyAction::Kind::kFaster:
          Presenter::StepSpeed(pc, action.kind == KeyAction::Kind::kFaster ? 1 : -1);
          ShowSpeed(pc);
          break;
        case KeyAction::Kind::kRecord:
          if (!event.key.repeat) pc.PressRecordKey();
          break;
        case KeyAction::Kind::kPause:
          if (event.key.repeat) break;
          Presenter::TogglePause(pc);
          notice_until_ = {};  // the pause shows in the title at once
          ShowSpeed(pc);
          break;
        case KeyAction::Kind::kNone:
          break;
      }
      break;
    }
    case SDL_MOUSEMOTION:
      pointer_moved_ = Clock::now();
      if (pointer_hidden_) {
        SDL_ShowCursor(SDL_ENABLE);
        pointer_hidden_ = false;
      }
      break;
    case SDL_TEXTINPUT:
      typed_.clear();
      keys_.Text(event.text.text, typed_);
      for (const platform::KeyPress& key : typed_) pc.keyboard.Push(key);
      break;
    case SDL_RENDER_TARGETS_RESET:
      shown_.reset();  // the enlarged picture is drawn again from the texture
      break;
    case SDL_RENDER_DEVICE_RESET:
      CreateTexture();
      break;
    default:
      break;
  }
}

void WindowHost::SaveScreenshot() {
  if (shown_ == nullptr) return;
  std::string error;
  const std::string folder = ScreenshotFolder(screenshot_places_);
  const std::string home = screenshot_places_.home.value_or("");
  const std::string path = host::SaveScreenshot(shown_->Rendered(), folder, &next_screenshot_, &error);
  const std::string notice =
      path.empty() ? ScreenshotFailedNotice(folder, error, home) : ScreenshotSavedNotice(path, home);
  // The title says so for a moment; standard error keeps every failure.
  if (path.empty()) std::fprintf(stderr, "zor: %s\n", notice.c_str());
  SetTitle(window_, ("zor \u2013 " + notice).c_str());
  notice_until_ = Clock::now() + kNoticeTime;
  presenter_.ForgetTitle();  // the speed's title again once the notice is over
}

void WindowHost::ShowSpeed(const platform::Pc& pc) {
  if (const std::optional<std::string> title = presenter_.TitleChange(pc)) SetTitle(window_, title->c_str());
}

bool WindowHost::Fullscreen() const {
  return filled_ || (window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN));
}

void WindowHost::ToggleFullscreen() {
  if (filled_) {
    X11FillScreen(window_, false, &unfilled_place_);
    filled_ = false;
  } else if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) {
    SDL_SetWindowFullscreen(window_, 0);
  } else if (X11WithoutWindowManager(window_)) {
    // Nobody would grant SDL's request: the window goes over the screen itself.
    filled_ = X11FillScreen(window_, true, &unfilled_place_);
  } else {
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  redraw_wanted_ = true;
  window_size_known_ = false;
  // Full screen starts with the pointer out of the picture, as after a rest.
  if (Fullscreen()) pointer_moved_ = Clock::now() - kPointerRest;
  HidePointerWhenIdle();
}

}  // namespace zor::host::window
