// The web page's half: the page runs the demo on one thread and starts no
// other, so the encoder compresses each frame on it as it comes.
#include "host/capture/helper_threads.h"

namespace zor::host {

unsigned Processors() { return 1; }

void StartHelpers(const std::function<void()>& start) { start(); }

}  // namespace zor::host
