// Windows has no such signals to take: Ctrl+C and Ctrl+Break reach the
// console as control events (the break setting decides what they do), and
// a closed console window ends the process through the console's host. No
// request is ever recorded, so the run ends only by its own ends.
#include "platform/end_signals.h"

namespace zor::platform {

EndSignals::EndSignals() = default;
EndSignals::~EndSignals() = default;
int EndSignals::Requested() { return 0; }
void EndSignals::EndProcessIfRequested() {}

}  // namespace zor::platform
