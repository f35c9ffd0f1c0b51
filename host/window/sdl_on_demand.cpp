// SDL, loaded when the window host first calls it. The program is not linked
// with SDL: a run without a window (the terminal, none, a recording) never
// maps SDL or the fifty-odd libraries it pulls in (sound servers, codecs,
// Wayland, D-Bus), and starts in a fraction of the time. Each SDL function
// the window host uses is defined here, with SDL's own declaration, and
// forwards to the library's; when the library cannot be loaded, starting the
// video subsystem fails with the loader's reason as SDL's error, and the
// window host reports it as it reports any display that cannot be opened.
//
// A new SDL call in the window host needs its line here (the link fails
// without it).
#include <SDL.h>
#include <SDL_syswm.h>

#include "host/on_demand/on_demand.h"

namespace {

zor::host::OnDemandLibrary& Sdl() {
  static zor::host::OnDemandLibrary library("libSDL2-2.0.so.0");  // on the first call
  return library;
}

}  // namespace

#define ZOR_SDL_FORWARD(result, name, params, args, fallback) \
  ZOR_FORWARD(Sdl(), result, name, params, args, fallback)

ZOR_SDL_FORWARD(int, SDL_InitSubSystem, (Uint32 flags), (flags), -1)
ZOR_SDL_FORWARD(void, SDL_QuitSubSystem, (Uint32 flags), (flags), void())
ZOR_SDL_FORWARD(const char*, SDL_GetCurrentVideoDriver, (void), (), nullptr)
ZOR_SDL_FORWARD(void, SDL_Quit, (void), (), void())
ZOR_SDL_FORWARD(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value), SDL_FALSE)
ZOR_SDL_FORWARD(int, SDL_GetDisplayUsableBounds, (int index, SDL_Rect* rect), (index, rect), -1)
ZOR_SDL_FORWARD(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),
                (title, x, y, w, h, flags), nullptr)
ZOR_SDL_FORWARD(void, SDL_SetWindowMinimumSize, (SDL_Window * window, int w, int h), (window, w, h), void())
ZOR_SDL_FORWARD(void, SDL_ShowWindow, (SDL_Window * window), (window), void())
ZOR_SDL_FORWARD(Uint32, SDL_GetWindowFlags, (SDL_Window * window), (window), 0)
ZOR_SDL_FORWARD(int, SDL_SetWindowFullscreen, (SDL_Window * window, Uint32 flags), (window, flags), -1)
ZOR_SDL_FORWARD(void, SDL_DestroyWindow, (SDL_Window * window), (window), void())
ZOR_SDL_FORWARD(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags),
                (window, index, flags), nullptr)
ZOR_SDL_FORWARD(int, SDL_GetRendererOutputSize, (SDL_Renderer * renderer, int* w, int* h), (renderer, w, h),
                -1)
ZOR_SDL_FORWARD(int, SDL_SetRenderDrawColor, (SDL_Renderer * renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a),
                (renderer, r, g, b, a), -1)
ZOR_SDL_FORWARD(int, SDL_RenderClear, (SDL_Renderer * renderer), (renderer), -1)
ZOR_SDL_FORWARD(int, SDL_RenderCopy,
                (SDL_Renderer * renderer, SDL_Texture* texture, const SDL_Rect* source,
                 const SDL_Rect* target),
                (renderer, texture, source, target), -1)
ZOR_SDL_FORWARD(void, SDL_RenderPresent, (SDL_Renderer * renderer), (renderer), void())
ZOR_SDL_FORWARD(SDL_Surface*, SDL_GetWindowSurface, (SDL_Window * window), (window), nullptr)
ZOR_SDL_FORWARD(int, SDL_UpdateWindowSurfaceRects, (SDL_Window * window, const SDL_Rect* rects, int count),
                (window, rects, count), -1)
ZOR_SDL_FORWARD(void, SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer), void())
ZOR_SDL_FORWARD(SDL_Texture*, SDL_CreateTexture,
                (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),
                (renderer, format, access, w, h), nullptr)
ZOR_SDL_FORWARD(int, SDL_UpdateTexture,
                (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch),
                (texture, rect, pixels, pitch), -1)
ZOR_SDL_FORWARD(void, SDL_DestroyTexture, (SDL_Texture * texture), (texture), void())
ZOR_SDL_FORWARD(int, SDL_PollEvent, (SDL_Event * event), (event), 0)
ZOR_SDL_FORWARD(void, SDL_StartTextInput, (void), (), void())
ZOR_SDL_FORWARD(int, SDL_GetCurrentDisplayMode, (int index, SDL_DisplayMode* mode), (index, mode), -1)
ZOR_SDL_FORWARD(void, SDL_SetWindowTitle, (SDL_Window * window, const char* title), (window, title), void())
ZOR_SDL_FORWARD(SDL_Surface*, SDL_CreateRGBSurfaceWithFormatFrom,
                (void* pixels, int width, int height, int depth, int pitch, Uint32 format),
                (pixels, width, height, depth, pitch, format), nullptr)
ZOR_SDL_FORWARD(void, SDL_SetWindowIcon, (SDL_Window * window, SDL_Surface* icon), (window, icon), void())
ZOR_SDL_FORWARD(void, SDL_FreeSurface, (SDL_Surface * surface), (surface), void())
ZOR_SDL_FORWARD(int, SDL_SetTextureScaleMode, (SDL_Texture * texture, SDL_ScaleMode mode), (texture, mode),
                -1)
ZOR_SDL_FORWARD(SDL_bool, SDL_RenderTargetSupported, (SDL_Renderer * renderer), (renderer), SDL_FALSE)
ZOR_SDL_FORWARD(SDL_bool, SDL_GetWindowWMInfo, (SDL_Window * window, SDL_SysWMinfo* info), (window, info),
                SDL_FALSE)
ZOR_SDL_FORWARD(int, SDL_SetRenderTarget, (SDL_Renderer * renderer, SDL_Texture* texture),
                (renderer, texture), -1)
ZOR_SDL_FORWARD(int, SDL_GetRendererInfo, (SDL_Renderer * renderer, SDL_RendererInfo* info), (renderer, info),
                -1)
ZOR_SDL_FORWARD(void*, SDL_GL_GetProcAddress, (const char* proc), (proc), nullptr)
ZOR_SDL_FORWARD(const char*, SDL_GetHint, (const char* name), (name), nullptr)
ZOR_SDL_FORWARD(int, SDL_ShowCursor, (int toggle), (toggle), -1)

// The library's own error text once it is loaded, else why it could not be.
const char* SDL_GetError(void) {
  static const auto real = reinterpret_cast<decltype(&SDL_GetError)>(Sdl().Symbol("SDL_GetError"));
  return real != nullptr ? real() : Sdl().Error().c_str();
}
