/*
 * Takes the processor count from the standard library, which returns 0 when it cannot tell.
 */
#include <thread>

#include "host/capture/helper_threads.h"

namespace zor::host {

unsigned Processors() { return std::thread::hardware_concurrency(); }

void StartHelpers(const std::function<void()>& start) { start(); }

}  // namespace zor::host
