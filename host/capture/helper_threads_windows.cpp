/*
 * Runs `start` on the calling thread and returns when it does.
 */
#include "host/capture/helper_threads.h"

namespace zor::host {

void StartHelpers(const std::function<void()>& start) { start(); }

}  // namespace zor::host
