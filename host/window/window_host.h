// The desktop window host: the emulated screen in an SDL window, its key
// presses into the PC's keyboard buffer.
#pragma once

#include <memory>

#include "host/frame/frame_taker.h"
#include "host/settings/settings.h"
#include "platform/host.h"

namespace zor::host {

// True when a graphical display answers: the X server that settings.display
// names, or the Wayland compositor that settings.wayland_display names,
// takes a connection. Only knocks at its socket; starts nothing.
bool WindowDisplayAvailable(const Settings& settings);

// Opens the window where the settings' DISPLAY or WAYLAND_DISPLAY (or
// SDL_VIDEODRIVER) lets SDL open one; screenshots go where they say.
// Without a window the host has neither a console nor the graphics mode,
// and shows nothing. Scaled as settings.scale says; filling the screen from
// the start when settings.fullscreen says so. Ctrl+F11 and Ctrl+F12
// step the PC's speed down and up; the title shows it. Frames come from
// `frames`, which outlives the host.
std::unique_ptr<platform::Host> MakeWindowHost(const Settings& settings, FrameTaker& frames);

}  // namespace zor::host
