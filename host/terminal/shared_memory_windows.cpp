// No shared memory objects for a terminal on Windows: kitty pictures go
// through the terminal's input there.
#include "host/terminal/shared_memory.h"

namespace zor::host {

bool SharedMemory::Supported() { return false; }
SharedMemory::~SharedMemory() = default;
uint8_t* SharedMemory::Begin(std::size_t) { return nullptr; }
std::string SharedMemory::Finish() { return ""; }
int SharedMemory::Unread() { return 0; }
void SharedMemory::Drop() {}

}  // namespace zor::host
