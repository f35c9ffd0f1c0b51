// Windows has no signals for a thread to take.
#include <functional>
#include <thread>

#include "host/terminal/picture_thread.h"

namespace zor::host {

std::thread StartQuietThread(std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace zor::host
