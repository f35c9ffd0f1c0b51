// The Windows desktop window host: the emulated screen in a Win32 window,
// drawn with GDI, its key presses into the PC's keyboard buffer.
#pragma once

#include <memory>
#include <string>

#include "host/frame/frame_taker.h"
#include "host/window_common/picture.h"
#include "platform/host.h"

namespace zor::host {

// Opens the window. Without one (no desktop, say) the host has neither a
// console nor the graphics mode, and shows nothing; one line on standard
// error says why. Ctrl+F11 and Ctrl+F12 step the PC's speed down and up;
// the title shows it. Ctrl+F5 saves a screenshot in `capture_dir`
// (the capture folder setting), or when it is empty in the user's Pictures
// folder. With `fullscreen` the window starts filling its monitor. Frames
// come from `frames`, which outlives the host.
std::unique_ptr<platform::Host> MakeWin32Host(Scaling scaling, const std::string& capture_dir,
                                              bool fullscreen, FrameTaker& frames);

}  // namespace zor::host
