#include "host/web/web_host.h"

#include <emscripten.h>

#include <cmath>
#include <optional>

#include "host/web/keys.h"
#include "platform/font/font.h"
#include "platform/pc.h"
#include "platform/speed.h"

// The page side of the host. Each call reaches a function the page gave the
// module when it created it (see zor_page.js).

// Shows the picture, `width` x `height` RGBA pixels, on the canvas, whose
// rows from `first_row` up to `end_row` changed since the last; `frames` and
// `keys` count the blits and the keys taken so far, `speed` is the PC's (0:
// max). The page reads the pixels where they lie in the module's memory.
EM_JS(void, ZorPagePresent,
      (const uint8_t* rgba, int width, int height, int first_row, int end_row, uint32_t frames, uint32_t keys,
       double speed),
      {
        Module['zorPresent'](HEAPU8.buffer, rgba, width, height, first_row, end_row, frames >>> 0, keys >>> 0,
                             speed);
      });

// The speed the page's control asks for: frames a second, 0 for max.
EM_JS(double, ZorPageSpeed, (), { return Module['zorSpeed'](); });

// Takes the oldest key event the page has queued: its key and code texts
// into the buffers, the modifiers as the result (1 Ctrl, 2 Alt, 4 Shift),
// or -1 when none is waiting.
EM_JS(int, ZorPageTakeKey, (char* key, int key_size, char* code, int code_size), {
  var event = Module['zorTakeKey']();
  if (!event) return -1;
  stringToUTF8(event.key, key, key_size);
  stringToUTF8(event.code, code, code_size);
  return (event.ctrl ? 1 : 0) | (event.alt ? 2 : 0) | (event.shift ? 4 : 0);
});

// Lets the browser run (draw, take input) and comes back as soon as it has:
// a message to the page's own channel, which no timer's minimum delay holds up.
EM_ASYNC_JS(void, ZorPageYield, (), { await Module['zorYield'](); });

// Lets the browser run for `ms` milliseconds.
EM_ASYNC_JS(void, ZorPageSleep, (int ms), { await Module['zorSleep'](ms); });

// Lets the browser run until the display's next refresh, and comes back in
// that refresh's animation-frame callbacks, so that what the PC presents
// then is drawn in time for it; while the page is hidden, and has no
// refreshes, after `hidden_ms` milliseconds.
EM_ASYNC_JS(void, ZorPageWaitForRefresh, (int hidden_ms), { await Module['zorWaitForRefresh'](hidden_ms); });

// True once the page wants this run to end (a new palette, say).
EM_JS(int, ZorPageStopRequested, (), { return Module['zorStopRequested']() ? 1 : 0; });

// How often the page's Pause button was pressed since the last look.
EM_JS(int, ZorPageTakePausePresses, (), { return Module['zorTakePausePresses'](); });

// How often the page's Record button was pressed since the last look.
EM_JS(int, ZorPageTakeRecordPresses, (), { return Module['zorTakeRecordPresses'](); });

// Tells the page whether the PC is paused and whether its recording light
// is on (1 each, else 0), for its Pause and Record buttons.
EM_JS(void, ZorPageShowState, (int paused, int recording), { Module['zorShowState'](paused, recording); });

EM_JS(void, ZorPageRunEnded, (), { Module['zorRunEnded'](); });

// The screen fonts, for the page's tests to read the canvas with.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* ZorWebFont8x8() { return zor::platform::Font8x8()[0].data(); }
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* ZorWebFont8x16() {
  return zor::platform::Font8x16()[0].data();
}

namespace zor::host {
namespace {
// How long the loop runs between two yields: one refresh of a 60 Hz display.
constexpr double kRefreshMs = 1000.0 / 60.0;
}  // namespace

void WebHost::Present(const Frame& screen, double fps) {
  const PagePicture::Change change = picture_.Update(screen);
  ZorPagePresent(picture_.Rgba(), change.width, change.height, change.first_row, change.end_row, frames_,
                 keys_taken_, fps);
}

void WebHost::YieldToPage(platform::Pc& pc, Wake wake, int sleep_ms) {
  if (wake == Wake::kAtRefresh) {
    ZorPageWaitForRefresh(sleep_ms);
  } else if (sleep_ms > 0) {
    ZorPageSleep(sleep_ms);
  } else {
    ZorPageYield();
  }
  last_yield_ms_ = emscripten_get_now();

  char key[32], code[32];
  for (;;) {
    const int modifiers = ZorPageTakeKey(key, sizeof key, code, sizeof code);
    if (modifiers < 0) break;
    const std::optional<platform::KeyPress> press =
        BrowserKeyToBios(key, code, {(modifiers & 1) != 0, (modifiers & 2) != 0, (modifiers & 4) != 0});
    // A key typed into a full buffer is lost, as on the PC.
    if (press && pc.keyboard.Push(*press)) ++keys_taken_;
  }
  if (ZorPageStopRequested()) pc.RequestQuit();
  // While held, Pause lets the PC go on; an Esc typed meanwhile lets it go
  // on too, which the page learns here.
  if (pc.Paused()) TakePausePresses(pc);
  // Record is the PC's recording key: what records the run takes the
  // presses, and lights the PC's light while it records.
  for (int presses = ZorPageTakeRecordPresses(); presses > 0; --presses) pc.PressRecordKey();
  ZorPageShowState(pc.Paused() ? 1 : 0, pc.RecordingLight() ? 1 : 0);
  const double speed = ZorPageSpeed();
  if (speed >= 0 && speed != pc.Speed()) pc.SetSpeed(speed);
}

void WebHost::TakePausePresses(platform::Pc& pc) {
  for (int presses = ZorPageTakePausePresses(); presses > 0; --presses) pc.SetPaused(!pc.Paused());
}

void WebHost::FrameDue(platform::Pc& pc, double due_s) {
  ++frames_;
  const std::shared_ptr<const Frame> frame = presenter_.FrameDue(pc, due_s);
  if (frame != nullptr) Present(*frame, pc.Speed());
  // Pause takes hold once a frame is handed over, so the canvas shows the
  // frame the PC holds on, drawn now if the presenter had skipped it; the
  // page hears of it only then, with no frame to come.
  if (!pc.Paused()) {
    TakePausePresses(pc);
    if (pc.Paused()) {
      if (frame == nullptr) Present(*presenter_.Current(pc), pc.Speed());
      ZorPageShowState(1, pc.RecordingLight() ? 1 : 0);
    }
  }
  // The page runs while the PC idles, and here too when the loop has not
  // let it for a refresh (at max, or a frame that took longer than its wait).
  if (emscripten_get_now() - last_yield_ms_ >= kRefreshMs) YieldToPage(pc, Wake::kAtOnce, 0);
}

void WebHost::Idle(platform::Pc& pc, double until_s) {
  const double left_ms = (until_s - pc.monotonic().Now()) * 1000.0;
  if (left_ms <= 0) return YieldToPage(pc, Wake::kAtOnce, 0);
  // Whole milliseconds, rounded up.
  const int sleep_ms = static_cast<int>(std::ceil(left_ms));
  // A frame due within a refresh is stepped at the refresh that follows
  // its due time (it keeps its place in the schedule), and drawn for it: at
  // the PC's speed or faster, the page wakes once a refresh and no more.
  // A longer wait is one timer: a wake-up a frame at slower speeds.
  YieldToPage(pc, left_ms <= kRefreshMs ? Wake::kAtRefresh : Wake::kAfterSleep, sleep_ms);
}

void WebHost::WaitForKey(platform::Pc& pc) {
  while (!pc.keyboard.HasKey() && !pc.QuitRequested()) {
    Present(*presenter_.Current(pc), pc.Speed());
    YieldToPage(pc, Wake::kAfterSleep, static_cast<int>(kRefreshMs));
  }
}

void WebHost::ShowFinalScreen(platform::Pc& pc) { Present(*presenter_.Current(pc), pc.Speed()); }

void NotifyPageOfRunEnd() { ZorPageRunEnded(); }

}  // namespace zor::host
