// Shared memory objects on POSIX: shm_open in /dev/shm, one name for each
// picture, made only by this process (O_EXCL, owner only).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/terminal/shared_memory.h"

namespace zor::host {

bool SharedMemory::Supported() { return true; }

SharedMemory::~SharedMemory() { Drop(); }

uint8_t* SharedMemory::Begin(std::size_t size) {
  Drop();
  if (size == 0) return nullptr;
  // A name in use (another run's, say) is passed over for the next.
  for (int tries = 0; tries < 16 && fd_ < 0; ++tries) {
    name_ = "/zor-" + std::to_string(getpid()) + "-" + std::to_string(serial_++);
    fd_ = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fd_ < 0) {
    name_.clear();
    return nullptr;
  }
  // Its pages made at once rather than a fault at a time as they are written.
  void* mapped = MAP_FAILED;
  if (ftruncate(fd_, static_cast<off_t>(size)) == 0)
    mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, 0);
  if (mapped == MAP_FAILED) {
    Drop();
    return nullptr;
  }
  mapped_ = static_cast<uint8_t*>(mapped);
  size_ = size;
  return mapped_;
}

std::string SharedMemory::Finish() {
  if (mapped_ == nullptr) return "";
  munmap(mapped_, size_);
  mapped_ = nullptr;
  return name_;
}

bool SharedMemory::Waiting() const {
  if (fd_ < 0 || mapped_ != nullptr) return false;
  // The object stays open here: once the terminal unlinks it, it has no
  // links left.
  struct stat about {};
  return fstat(fd_, &about) == 0 && about.st_nlink > 0;
}

void SharedMemory::Drop() {
  if (mapped_ != nullptr) munmap(mapped_, size_);
  mapped_ = nullptr;
  if (fd_ < 0) return;
  struct stat about {};
  // Unlinked only while it is still ours to unlink: the terminal may have
  // taken it, and another run made one of the same name since.
  if (fstat(fd_, &about) == 0 && about.st_nlink > 0) shm_unlink(name_.c_str());
  close(fd_);
  fd_ = -1;
  name_.clear();
}

}  // namespace zor::host
