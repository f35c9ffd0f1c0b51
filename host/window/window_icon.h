// The window's icon: the fire, drawn at build time by zor_make_icons as the
// installed icons are (its definition is that tool's window_icon.cpp).
#pragma once

namespace zor::host {

inline constexpr int kWindowIconSize = 64;
// kWindowIconSize rows of kWindowIconSize pixels, top down, 3 bytes each (RGB).
extern const unsigned char kWindowIcon[kWindowIconSize * kWindowIconSize * 3];

}  // namespace zor::host
