#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "host/window/window_host_class.h"

namespace zor::host::window {
namespace {

// Whether pixels of `format` are 32-bit words with red, green and blue
// where XRGB8888 has them (the top byte not shown).
bool XrgbWords(const SDL_PixelFormat* format) {
  return format != nullptr && format->BytesPerPixel == 4 && format->Rmask == 0xFF0000u &&
         format->Gmask == 0xFF00u && format->Bmask == 0xFFu;
}

}  // namespace

void WindowHost::Present(std::shared_ptr<const Frame> frame, bool force) {
  if (window_ == nullptr || texture_ == nullptr || (watch_ != nullptr && watch_->Lost())) return;
  const long long frames_shown = (Clock::now() - start_) / kPresentInterval;
  const bool cursor_on = !frame->IsGraphics() && (frames_shown / kCursorBlinkFrames) % 2 == 0;
  // Compared as the PC drew it: the picture is made only of rows that changed.
  const bool changed = shown_ == nullptr || cursor_on != shown_cursor_on_ || !SamePicture(*frame, *shown_);
  if (!changed && !redraw_wanted_ && !force) return;
  if (changed) {
    ChangedRows built;
    built.Clear();
    builder_.Update(*frame, shown_.get(), cursor_on, xrgb_.data(), built.Marks());
    rows_changed_.Add(built);
    texture_rows_.Add(built);
    shown_ = std::move(frame);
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
  // Only the band of rows that changed since the texture last took them.
  int first = 0, last = 0;
  texture_rows_.Band(&first, &last);
  if (last > first) {
    const SDL_Rect rows{0, first, Frame::kWidth, last - first};
    SDL_UpdateTexture(texture_, &rows, xrgb_.data() + static_cast<std::size_t>(first) * Frame::kWidth,
                      Frame::kWidth * static_cast<int>(sizeof(uint32_t)));
  }
  texture_rows_.Clear();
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
  scaler_.DrawInto(xrgb_.data(), rows_changed_.Marks(), origin, stride, &first, &last);
  rows_changed_.Clear();
  if (whole) {
    int width = 0, height = 0;
    OutputSize(&width, &height);
    *drawn = SDL_Rect{0, 0, width, height};
  } else if (last > first) {
    *drawn = SDL_Rect{place.x, place.y + first, place.width, last - first};
  }
  return true;
}

}  // namespace zor::host::window
