#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "host/window/window_host.h"
#include "host/window/window_host_class.h"
#include "host/window/window_icon.h"
#include "platform/shown.h"

namespace zor::host::window {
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

bool DesktopNamed(const Settings& settings) {
  return !settings.display.empty() || !settings.wayland_display.empty();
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

}  // namespace

WindowHost::WindowHost(const Settings& settings, FrameTaker& frames)
    : presenter_(frames), scaling_(settings.scale), settings_(settings) {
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
  texture_rows_.MarkAll();  // a new texture holds nothing yet
  shown_.reset();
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

}  // namespace zor::host::window

namespace zor::host {

std::unique_ptr<platform::Host> MakeWindowHost(const Settings& settings, FrameTaker& frames) {
  return std::make_unique<window::WindowHost>(settings, frames);
}

}  // namespace zor::host
