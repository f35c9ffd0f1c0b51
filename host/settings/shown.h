// How a message shows a setting's value: as every line on standard error
// shows what it quotes (platform/shown.h).
#pragma once

#include "platform/shown.h"

namespace zor::host {

using platform::Shown;

}  // namespace zor::host
