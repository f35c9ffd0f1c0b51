// The SDL window host's class, shared by its files: opening and closing
// (window_open.cpp), drawing (window_draw.cpp), events and keys
// (window_events.cpp) and the screen that ended the run
// (window_last_screen.cpp).
#pragma once

#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/capture/screenshot.h"
#include "host/frame/frame.h"
#include "host/present/presenter.h"
#include "host/settings/settings.h"
#include "host/window/keys.h"
#include "host/window/stop_requests.h"
#include "host/window/x_display.h"
#include "host/window_common/picture.h"
#include "platform/host.h"
#include "platform/pc.h"

namespace zor::host::window {

using Clock = std::chrono::steady_clock;

// The VGA shows its memory 70 times a second: while the run waits for a
// key, the window draws the screen again this often (the cursor blinks).
constexpr Clock::duration kPresentInterval = std::chrono::nanoseconds(1'000'000'000 / 70);
// While the PC waits for its next frame, the window takes its events this often.
constexpr double kIdlePollSeconds = 0.004;
// The VGA's cursor changes between shown and hidden every 8 displayed frames.
constexpr int kCursorBlinkFrames = 8;

// Gives the window a title in UTF-8.
void SetTitle(SDL_Window* window, const char* utf8);

class WindowHost final : public platform::Host {
 public:
  // Frames come from `frames`, which outlives the host.
  WindowHost(const Settings& settings, FrameTaker& frames);
  ~WindowHost() override { Close(); }
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  bool HasConsole() const override { return window_ != nullptr; }
  bool HasGraphicsMode() const override { return window_ != nullptr; }
  // Keys come as frames are shown and while the PC idles.
  void PollKeys(platform::Pc&) override {}
  void FrameDue(platform::Pc& pc, double due_s) override;
  void Idle(platform::Pc& pc, double until_s) override;
  void WaitForKey(platform::Pc& pc) override;
  void ShowFinalScreen(platform::Pc& pc) override;
  void Leave(platform::Pc& pc) override;

 private:
  // Opens the window, or leaves the host without one and says why.
  void Open();
  void Close();
  bool CreateTexture();
  void PumpEvents(platform::Pc& pc);
  void HandleEvent(platform::Pc& pc, const SDL_Event& event);
  // While waiting: draws the screen as it stands again when the redraw's
  // interval has passed.
  void RedrawWhenDue(platform::Pc& pc);
  // Shows `frame`, kept as the one shown; skipped when nothing on screen
  // changed and the window has not asked to be drawn again, unless `force`.
  void Present(std::shared_ptr<const Frame> frame, bool force);
  // Draws the picture in the texture again, scaled to the window as it is now.
  void Draw();
  // The size of the window's picture as it shows: the renderer's, within the
  // size the X server gives the window (asked again after each resize or
  // fullscreen toggle).
  void OutputSize(int* width, int* height);
  // Draws the frame in the texture into the window at `place`, through the
  // whole-number enlargement when the scaling is sharp.
  void DrawPicture(const PictureRect& place);
  // The texture of the frame enlarged `across` x `down` times, made anew
  // when its size changes; null where the renderer cannot draw into one.
  SDL_Texture* PrescaledTexture(int across, int down);
  // With SDL's software renderer and sharp scaling: the picture scaled
  // here, only the rows that changed, straight into the window's own
  // pixels. The window keeps what was drawn before, so those rows are all
  // that is drawn unless `whole`; `*drawn` is the part of the window drawn
  // (all of it when `whole`, empty when nothing changed). False where it
  // cannot, for DrawPicture instead.
  bool DrawScaledRows(const PictureRect& place, bool whole, SDL_Rect* drawn);
  // Saves the picture the window shows.
  void SaveScreenshot();
  void ToggleFullscreen();
  // Whether the window fills the screen: granted by the window manager, or
  // moved there itself where there is none.
  bool Fullscreen() const;
  // The pointer hidden over the picture once it has rested a while, and at
  // once on going full screen; shown again when it moves.
  void HidePointerWhenIdle();
  // Ctrl+Z in the terminal the run came from: the title says the run is
  // stopped, the process stops, and once it goes on the title names the
  // speed again (`title`, or the speed's own when empty).
  void StopWhenAsked(const char* title);
  // Shows the screen that ended the run, under a title that says so, until
  // a key, a click or the window's close.
  void KeepLastScreen(platform::Pc& pc);
  // The title names the PC's speed, or says it is paused.
  void ShowSpeed(const platform::Pc& pc);
  // True once the display has gone away (its server ended, or the window's
  // client killed): says so once and ends the run as closing the window does.
  bool DisplayLost(platform::Pc& pc);

  Presenter presenter_;
  bool from_terminal_ = isatty(1) == 1;
  bool sdl_started_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* prescaled_ = nullptr;
  int prescaled_across_ = 0, prescaled_down_ = 0;
  bool software_ = false;  // SDL's own renderer, drawing into the window's image
  SharpScaler scaler_;
  SDL_Surface* drawn_surface_ = nullptr;  // the window's pixels the scaler drew into last
  Scaling scaling_ = Scaling::kSharp;
  std::unique_ptr<DisplayWatch> watch_;
  bool loss_reported_ = false;

  KeyTranslator keys_;
  std::vector<platform::KeyPress> typed_;
  PictureBuilder builder_;
  std::shared_ptr<const Frame> shown_;  // in the texture now; null before the first
  std::vector<uint32_t> xrgb_ = std::vector<uint32_t>(Frame::kWidth * Frame::kHeight);
  // The rows of xrgb_ built again since the scaler last drew, and since
  // texture_ last took them (the scaler draws from xrgb_, the renderer from
  // texture_: each is brought up to date when it is drawn from).
  ChangedRows rows_changed_;
  ChangedRows texture_rows_;
  bool shown_cursor_on_ = false;
  bool redraw_wanted_ = true;
  Clock::time_point start_ = Clock::now();
  Clock::time_point next_redraw_ = start_;
  int next_screenshot_ = 1;
  Settings settings_;
  ScreenshotPlaces screenshot_places_;
  // A notice in the title (a screenshot saved, or why not) stays until then.
  static constexpr Clock::duration kNoticeTime = std::chrono::seconds(3);
  Clock::time_point notice_until_{};
  std::string closing_text_;
  bool prompted_ = false;  // a key prompt has taken its key this run
  bool window_size_known_ = false;
  int window_width_ = 0, window_height_ = 0;  // as the X server has it
  // Full screen without a window manager: the window moved over the screen
  // itself, and where it was before.
  bool filled_ = false;
  X11Place unfilled_place_;
  // The pointer: hidden, and when it last moved.
  static constexpr Clock::duration kPointerRest = std::chrono::seconds(2);
  bool pointer_hidden_ = false;
  Clock::time_point pointer_moved_ = Clock::now();
  StopRequests stop_requests_;
};

}  // namespace zor::host::window
