#include "host/window/window_host.h"

#include <SDL.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/capture/screenshot.h"
#include "host/capture/screenshot_file.h"
#include "host/frame/frame.h"
#include "host/frame/screen.h"
#include "host/present/presenter.h"
#include "host/settings/settings.h"
#include "host/window/keys.h"
#include "host/window/stop_requests.h"
#include "host/window/window_icon.h"
#include "host/window/x_display.h"
#include "host/window_common/picture.h"
#include "platform/font/font.h"
#include "platform/pc.h"
#include "platform/shown.h"
#include "platform/speed.h"

namespace zor::host {
namespace {

// The fire as the window's icon (SDL copies the pixels; the surface only
// wraps them for the call).
void SetFireIcon(SDL_Window* window) {
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(kWindowIcon), kWindowIconSize,
                                         kWindowIconSize, 24, kWindowIconSize * 3, SDL_PIXELFORMAT_RGB24);
  if (icon == nullptr) return;  // no icon is no reason not to run
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

using Clock = std::chrono::steady_clock;

// The VGA shows its memory 70 times a second: while the run waits for a
// key, the window draws the screen again this often (the cursor blinks).
constexpr Clock::duration kPresentInterval = std::chrono::nanoseconds(1'000'000'000 / 70);
// While the PC waits for its next frame, the window takes its events this often.
constexpr double kIdlePollSeconds = 0.004;
// The VGA's cursor changes between shown and hidden every 8 displayed frames.
constexpr int kCursorBlinkFrames = 8;

bool DesktopNamed(const Settings& settings) {
  return !settings.display.empty() || !settings.wayland_display.empty();
}

// Whether a server listens on this local socket (`abstract`: in Linux's
// abstract namespace). Connects and hangs up at once.
bool UnixSocketAnswers(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset + 1 > sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  // An abstract name is its bytes only; a path ends at its NUL.
  const auto length =
      static_cast<socklen_t>(abstract ? offsetof(sockaddr_un, sun_path) + 1 + path.size() : sizeof address);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  close(fd);
  return answers;
}

// Whether a server accepts a TCP connection to host:port within a second.
bool TcpAnswers(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool answers = false;
  for (addrinfo* a = found; a != nullptr && !answers; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      answers = true;
    } else if (errno == EINPROGRESS) {
      pollfd wait{fd, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      answers =
          poll(&wait, 1, 1000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    close(fd);
  }
  freeaddrinfo(found);
  return answers;
}

// Whether the X server that DISPLAY ("[host]:number[.screen]") names takes
// connections.
bool XServerAnswers(const std::string& display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos || colon + 1 >= display.size()) return false;
  const std::string host = display.substr(0, colon);
  const int number = std::atoi(display.c_str() + colon + 1);
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    return UnixSocketAnswers(path, true) || UnixSocketAnswers(path, false);
  }
  return TcpAnswers(host, 6000 + number);
}

// Whether the Wayland compositor that WAYLAND_DISPLAY names (`name`, a
// path or a name in XDG_RUNTIME_DIR, `runtime_dir`) takes connections.
bool WaylandAnswers(const std::string& name, const std::string& runtime_dir) {
  if (name.front() == '/') return UnixSocketAnswers(name, false);
  return !runtime_dir.empty() && UnixSocketAnswers(runtime_dir + "/" + name, false);
}

// The display drivers SDL may try, in its order: those of the displays the
// settings name. Never SDL's offscreen or dummy drivers, which it would
// fall back on where no named display answers and which show nothing,
// unless the user names them in SDL_VIDEODRIVER.
std::string DisplayDrivers(const Settings& settings) {
  std::string drivers = settings.wayland_display.empty() ? "" : "wayland";
  if (!settings.display.empty()) drivers += drivers.empty() ? "x11" : ",x11";
  return drivers;
}

void PrepareSdl(const Settings& settings) {
  // The named displays only; an X display alone is not looked for under
  // Wayland first (SDL would say so on standard error).
  if (settings.video_driver.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, DisplayDrivers(settings).c_str());
  // SIGINT belongs to the run (its break-checking setting), not to SDL.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The frame loop runs free: presenting never waits for the display.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // A window among others, not a game that takes over the desktop.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
}

// What `call` writes to standard error (Xlib says why a display refused the
// connection there), kept from it and returned instead.
template <typename Call>
std::string CaptureStderr(Call call) {
  std::FILE* keep = std::tmpfile();
  const int saved = keep != nullptr ? dup(2) : -1;
  if (saved < 0 || dup2(fileno(keep), 2) < 0) {
    if (saved >= 0) close(saved);
    if (keep != nullptr) std::fclose(keep);
    call();
    return "";
  }
  call();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string said;
  std::rewind(keep);
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, keep)) > 0 && said.size() < 4096;)
    said.append(buffer, n);
  std::fclose(keep);
  return said;
}

// The first line of `text` with something on it, or "".
std::string FirstLine(const std::string& text) {
  std::size_t start = text.find_first_not_of("\r\n \t");
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_first_of("\r\n", start) - start);
}

// True when `renderer` draws with OpenGL on the processor, not a GPU:
// Mesa's llvmpipe, softpipe or swrast, as it names itself.
bool DrawsWithoutAGpu(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return false;
  const std::string name = info.name;
  if (name != "opengl" && name != "opengles2") return false;
  // The renderer's context is current once it is made.
  using GetString = const unsigned char* (*)(unsigned);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  constexpr unsigned kGlRenderer = 0x1F01;
  const unsigned char* text = get_string(kGlRenderer);
  if (text == nullptr) return false;
  const std::string gl_renderer = reinterpret_cast<const char*>(text);
  for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
    if (gl_renderer.find(software) != std::string::npos) return true;
  }
  return false;
}

// Gives the window a title in UTF-8. X's text conversions follow the C
// library's character type, which a program starts in as plain ASCII: for
// the call it is UTF-8, so that the title's en dash arrives as one.
void SetTitle(SDL_Window* window, const char* utf8) {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current ? current : "C";
  const bool switched = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  SDL_SetWindowTitle(window, utf8);
  if (switched) std::setlocale(LC_CTYPE, saved.c_str());
}

class WindowHost final : public platform::Host {
 public:
  explicit WindowHost(const Settings& settings);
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
  // Shows `screen`; skipped when nothing on screen changed and the window
  // has not asked to be drawn again, unless `force`.
  void Present(const Screen& screen, bool force);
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
  bool software_ = false;       // SDL's own renderer, drawing into the window's image
  bool texture_stale_ = false;  // texture_ lags the picture (the scaler draws from xrgb_)
  SharpScaler scaler_;
  SDL_Surface* drawn_surface_ = nullptr;  // the window's pixels the scaler drew into last
  Scaling scaling_ = Scaling::kSharp;
  std::unique_ptr<DisplayWatch> watch_;
  bool loss_reported_ = false;

  KeyTranslator keys_;
  std::vector<platform::KeyPress> typed_;
  PictureBuilder builder_;
  std::unique_ptr<Frame> frame_ = std::make_unique<Frame>();  // scratch
  std::unique_ptr<Frame> shown_ = std::make_unique<Frame>();  // in the texture now
  std::vector<uint32_t> xrgb_ = std::vector<uint32_t>(Frame::kWidth * Frame::kHeight);
  // The rows of xrgb_ built again since the scaler last drew.
  std::vector<uint8_t> rows_changed_ = std::vector<uint8_t>(Frame::kHeight, 1);
  bool shown_valid_ = false;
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

WindowHost::WindowHost(const Settings& settings) : scaling_(settings.scale), settings_(settings) {
  const auto named = [](const std::string& value) {
    return value.empty() ? std::nullopt : std::optional<std::string>(value);
  };
  screenshot_places_ = {named(settings.capture_dir), named(settings.config_home), named(settings.home)};
  Open();
}

void WindowHost::Open() {
  const char* reason = nullptr;
  std::string sdl_error;
  if (!DesktopNamed(settings_) && settings_.video_driver.empty()) {
    reason = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
  } else {
    PrepareSdl(settings_);
    // A display that refuses the client has Xlib print the server's reason;
    // it becomes part of the one line that says there is no window.
    const std::string said = CaptureStderr([&] { sdl_started_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; });
    if (sdl_started_) {
      // Anything else said is passed on, line by line as every line is shown.
      for (std::size_t at = 0; at < said.size();) {
        const std::size_t end = std::min(said.find('\n', at), said.size());
        std::fprintf(stderr, "%s\n", platform::Shown(std::string_view(said).substr(at, end - at)).c_str());
        at = end + 1;
      }
    } else if (!FirstLine(said).empty()) {
      sdl_error = " (" + FirstLine(said) + ")";
    }
    // Should SDL end up on a driver that shows nothing anyway, the window
    // has no display.
    const char* driver = sdl_started_ ? SDL_GetCurrentVideoDriver() : nullptr;
    if (driver != nullptr && settings_.video_driver.empty() &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      sdl_started_ = false;
      sdl_error = std::string("only SDL's ") + driver + " driver started, which shows nothing";
    }
    if (sdl_started_) {
      int steps = 3;
      SDL_Rect usable;
      if (SDL_GetDisplayUsableBounds(0, &usable) == 0) steps = OpeningSteps(usable.w, usable.h);
      // Hidden until the renderer is made, which may make the window anew.
      window_ = SDL_CreateWindow("zor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, steps * kStepWidth,
                                 steps * kStepHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
      watch_ = std::make_unique<DisplayWatch>(window_);
    }
    if (window_ != nullptr) {
      SDL_SetWindowMinimumSize(window_, kStepWidth, kStepHeight);
      SetFireIcon(window_);
      // OpenGL drawn by the processor (llvmpipe: no GPU, or none for this
      // display, as under Xvfb) costs a core's worth of threads a second;
      // on X11, SDL's own software renderer with the window's plain X11
      // image (MIT-SHM) draws the same picture for a fraction, and
      // pushes only the rows that changed. SDL would put its window surface
      // on OpenGL too, unless told not to. Chosen before any OpenGL context
      // is made where the display shows it will be the processor's: making
      // one loads Mesa, tens of megabytes and milliseconds. Elsewhere
      // (Wayland has no such image) SDL chooses.
      const bool x11 = IsX11Window(window_);
      const bool chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
      const auto software = [this] {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        return SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
      };
      if (x11 && !chosen && OpenGlWithoutAGpu(window_, settings_.gl_software)) renderer_ = software();
      // No SDL_RENDERER_PRESENTVSYNC: presenting must not wait for the display.
      if (renderer_ == nullptr) {
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (renderer_ != nullptr && x11 && !chosen && DrawsWithoutAGpu(renderer_)) {
          // A GPU was there, but OpenGL is drawn without it after all.
          SDL_DestroyRenderer(renderer_);
          renderer_ = software();
        }
      }
      if (renderer_ == nullptr && x11) renderer_ = software();
    }
    SDL_RendererInfo info{};
    software_ = renderer_ != nullptr && SDL_GetRendererInfo(renderer_, &info) == 0 && info.name != nullptr &&
                std::strcmp(info.name, "software") == 0;
    if (renderer_ != nullptr && CreateTexture()) {
      SDL_DisplayMode mode;
      // Up to the display's own refresh, where that is faster than the VGA's.
      if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > presenter_.MostPerSecond()) {
        presenter_.SetMostPerSecond(mode.refresh_rate);
      }
      SDL_ShowWindow(window_);
      if (settings_.fullscreen) ToggleFullscreen();
      SDL_StartTextInput();
      return;
    }
    sdl_error = SDL_GetError() + sdl_error;
  }
  // What the display's library said may quote the display's name.
  std::fprintf(stderr, "zor: no window: %s\n", platform::Shown(reason ? reason : sdl_error).c_str());
  Close();
}

bool WindowHost::CreateTexture() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
  prescaled_ = nullptr;
  prescaled_across_ = prescaled_down_ = 0;
  drawn_surface_ = nullptr;
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               Frame::kWidth, Frame::kHeight);
  if (texture_ != nullptr) SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  shown_valid_ = false;
  return texture_ != nullptr;
}

SDL_Texture* WindowHost::PrescaledTexture(int across, int down) {
  if (prescaled_ != nullptr && across == prescaled_across_ && down == prescaled_down_) return prescaled_;
  if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
  prescaled_ = nullptr;
  prescaled_across_ = prescaled_down_ = 0;
  if (!SDL_RenderTargetSupported(renderer_)) return nullptr;
  prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                 across * Frame::kWidth, down * Frame::kHeight);
  if (prescaled_ == nullptr) return nullptr;
  SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
  prescaled_across_ = across;
  prescaled_down_ = down;
  return prescaled_;
}

void WindowHost::Close() {
  // With the display gone SDL is left as it stands: destroying the window
  // waits for the server's word that it is gone, and shutting SDL down
  // closes a second connection of its own to the dead server, which Xlib
  // ends the process for. The process is about to end anyway.
  const bool lost = watch_ != nullptr && watch_->Lost();
  if (!lost) {
    if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
  }
  drawn_surface_ = nullptr;
  prescaled_ = nullptr;
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  if (sdl_started_ && !lost) {
    watch_.reset();  // while SDL still holds Xlib
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }
  sdl_started_ = false;
}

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
  const Screen* screen = presenter_.FrameDue(pc, due_s, window_ != nullptr);
  if (window_ == nullptr) return;
  if (Clock::now() >= notice_until_) ShowSpeed(pc);
  if (screen == nullptr) return;
  PumpEvents(pc);
  if (DisplayLost(pc)) return;
  Present(*screen, false);
}

void WindowHost::Idle(platform::Pc& pc, double until_s) {
  if (window_ == nullptr) return Host::Idle(pc, until_s);
  PumpEvents(pc);
  if (Clock::now() >= notice_until_) ShowSpeed(pc);  // a pause, or a notice over while held
  // A window exposed or resized gets its picture at once; the next frame
  // is not due yet, so it is the one already shown.
  if (!DisplayLost(pc) && redraw_wanted_ && shown_valid_) Draw();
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

void WindowHost::ShowFinalScreen(platform::Pc& pc) {
  const Screen& screen = presenter_.Current(pc);
  if (window_ == nullptr) return;
  Present(screen, true);
  if (pc.QuitRequested()) return;  // the window was closed: nothing more to show
  // The closing lines, or a fatal report, go on to the terminal the run was
  // started from when the window closes.
  if (from_terminal_) {
    closing_text_.clear();
    for (char32_t ch : ConsoleText(screen)) platform::AppendUtf8(ch, closing_text_);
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
      shown_valid_ = false;  // the enlarged picture is drawn again from the texture
      break;
    case SDL_RENDER_DEVICE_RESET:
      CreateTexture();
      break;
    default:
      break;
  }
}

void WindowHost::Present(const Screen& screen, bool force) {
  if (window_ == nullptr || texture_ == nullptr || (watch_ != nullptr && watch_->Lost())) return;
  RenderFrame(screen, *frame_);
  const long long frames_shown = (Clock::now() - start_) / kPresentInterval;
  const bool cursor_on = !screen.IsGraphics() && (frames_shown / kCursorBlinkFrames) % 2 == 0;
  const bool changed = !shown_valid_ || cursor_on != shown_cursor_on_ || frame_->pixels != shown_->pixels ||
                       frame_->palette != shown_->palette;
  if (!changed && !redraw_wanted_ && !force) return;
  if (changed) {
    builder_.Update(screen, *frame_, shown_valid_ ? shown_.get() : nullptr, cursor_on, xrgb_.data(),
                    rows_changed_.data());
    texture_stale_ = true;  // brought up to date when it is drawn from
    std::swap(frame_, shown_);
    shown_valid_ = true;
    shown_cursor_on_ = cursor_on;
  }
  Draw();
}

void WindowHost::OutputSize(int* width, int* height) {
  SDL_GetRendererOutputSize(renderer_, width, height);
  if (!window_size_known_) {
    window_size_known_ = true;
    if (!X11WindowSize(window_, &window_width_, &window_height_)) window_width_ = window_height_ = 0;
  }
  if (window_width_ > 0) {
    *width = std::min(*width, window_width_);
    *height = std::min(*height, window_height_);
  }
}

void WindowHost::Draw() {
  int width = 0, height = 0;
  OutputSize(&width, &height);
  const PictureRect place = PlacePicture(width, height, scaling_);
  SDL_Rect drawn{};
  if (DrawScaledRows(place, redraw_wanted_, &drawn)) {
    // Only what was drawn goes to the display, which keeps the rest of the
    // window's picture; a present would push the whole window.
    if (drawn.w > 0 && drawn.h > 0) SDL_UpdateWindowSurfaceRects(window_, &drawn, 1);
  } else {
    DrawPicture(place);
    SDL_RenderPresent(renderer_);
    drawn_surface_ = nullptr;  // the scaler's rows are drawn whole again when next it draws
  }
  redraw_wanted_ = false;
}

void WindowHost::DrawPicture(const PictureRect& place) {
  if (texture_stale_) {
    SDL_UpdateTexture(texture_, nullptr, xrgb_.data(), Frame::kWidth * static_cast<int>(sizeof(uint32_t)));
    texture_stale_ = false;
  }
  SDL_Texture* source = texture_;
  if (scaling_ == Scaling::kSharp) {
    // Each pixel grows into a block of whole pixels first, so only the
    // blocks' edges are blended by the filter that makes up the rest.
    int across = 1, down = 1;
    SharpPrescale(place.width, place.height, &across, &down);
    SDL_Texture* prescaled = PrescaledTexture(across, down);
    if (prescaled != nullptr && SDL_SetRenderTarget(renderer_, prescaled) == 0) {
      SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      source = prescaled;
    }
  }
  const SDL_Rect target{place.x, place.y, place.width, place.height};
  int width = 0, height = 0;
  OutputSize(&width, &height);
  // Black around the picture, where it leaves any of the window.
  if (place.x > 0 || place.y > 0 || place.width < width || place.height < height) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  SDL_RenderCopy(renderer_, source, nullptr, &target);
}

namespace {

// Whether pixels of `format` are 32-bit words with red, green and blue
// where XRGB8888 has them (the top byte not shown).
bool XrgbWords(const SDL_PixelFormat* format) {
  return format != nullptr && format->BytesPerPixel == 4 && format->Rmask == 0xFF0000u &&
         format->Gmask == 0xFF00u && format->Bmask == 0xFFu;
}

}  // namespace

bool WindowHost::DrawScaledRows(const PictureRect& place, bool whole, SDL_Rect* drawn) {
  *drawn = SDL_Rect{};
  if (!software_ || scaling_ != Scaling::kSharp || place.width <= 0 || place.height <= 0) return false;
  // The window's pixels themselves (MIT-SHM on X11): the software renderer
  // draws into the same surface, and nothing else draws here.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr || !XrgbWords(surface->format) || surface->pitch % 4 != 0 ||
      place.x + place.width > surface->w || place.y + place.height > surface->h)
    return false;
  if (surface != drawn_surface_ || scaler_.Width() != place.width || scaler_.Height() != place.height) {
    scaler_.Resize(place.width, place.height);
    drawn_surface_ = surface;
    whole = true;
  }
  // The window's framebuffer is plain memory: no lock, as SDL_MUSTLOCK
  // would ask only of a run-length coded surface.
  const auto stride = static_cast<std::size_t>(surface->pitch) / sizeof(uint32_t);
  uint32_t* pixels = static_cast<uint32_t*>(surface->pixels);
  if (whole) {
    scaler_.Forget();
    // Black around the picture, where it leaves any of the window.
    const auto black = [&](int x0, int x1, int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        uint32_t* row = pixels + static_cast<std::size_t>(y) * stride;
        std::fill(row + x0, row + x1, 0xFF000000u);
      }
    };
    black(0, surface->w, 0, place.y);
    black(0, surface->w, place.y + place.height, surface->h);
    black(0, place.x, place.y, place.y + place.height);
    black(place.x + place.width, surface->w, place.y, place.y + place.height);
  }
  uint32_t* origin = pixels + static_cast<std::size_t>(place.y) * stride + static_cast<std::size_t>(place.x);
  int first = 0, last = 0;
  scaler_.DrawInto(xrgb_.data(), rows_changed_.data(), origin, stride, &first, &last);
  std::fill(rows_changed_.begin(), rows_changed_.end(), uint8_t{0});
  if (whole) {
    int width = 0, height = 0;
    OutputSize(&width, &height);
    *drawn = SDL_Rect{0, 0, width, height};
  } else if (last > first) {
    *drawn = SDL_Rect{place.x, place.y + first, place.width, last - first};
  }
  return true;
}

void WindowHost::SaveScreenshot() {
  if (!shown_valid_) return;
  std::string error;
  const std::string folder = ScreenshotFolder(screenshot_places_);
  const std::string home = screenshot_places_.home.value_or("");
  const std::string path = host::SaveScreenshot(*shown_, folder, &next_screenshot_, &error);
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

}  // namespace

bool WindowDisplayAvailable(const Settings& settings) {
  // A look at the display's socket only: starting SDL's video here would
  // cost tens of milliseconds, and the window host starts it anyway.
  return (!settings.display.empty() && XServerAnswers(settings.display)) ||
         (!settings.wayland_display.empty() &&
          WaylandAnswers(settings.wayland_display, settings.runtime_dir));
}

std::unique_ptr<platform::Host> MakeWindowHost(const Settings& settings) {
  return std::make_unique<WindowHost>(settings);
}

}  // namespace zor::host
