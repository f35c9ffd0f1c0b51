// Shared memory objects on POSIX: shm_open in /dev/shm, one name for each
// picture, made only by this process (O_EXCL, owner only). Each stays open
// here until the terminal has unlinked it: then it has no links left.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/terminal/shared_memory.h"

namespace zor::host {
namespace {

bool Linked(int fd) {
  struct stat about {};
  return fstat(fd, &about) == 0 && about.st_nlink > 0;
}

}  // namespace

bool SharedMemory::Supported() { return true; }

SharedMemory::~SharedMemory() { Drop(); }

uint8_t* SharedMemory::Begin(std::size_t size) {
  if (mapped_ != nullptr) {
    munmap(mapped_, size_);
    mapped_ = nullptr;
  }
  if (begun_.fd >= 0) {
    shm_unlink(begun_.name.c_str());
    close(begun_.fd);
    begun_ = {-1, ""};
  }
  if (size == 0) return nullptr;
  // A name in use (another run's, say) is passed over for the next.
  for (int tries = 0; tries < 16 && begun_.fd < 0; ++tries) {
    begun_.name = "/zor-" + std::to_string(getpid()) + "-" + std::to_string(serial_++);
    begun_.fd = shm_open(begun_.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (begun_.fd < 0) return nullptr;
  // Its pages made at once rather than a fault at a time as they are written.
  void* mapped = MAP_FAILED;
  if (ftruncate(begun_.fd, static_cast<off_t>(size)) == 0)
    mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, begun_.fd, 0);
  if (mapped == MAP_FAILED) {
    shm_unlink(begun_.name.c_str());
    close(begun_.fd);
    begun_ = {-1, ""};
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
  finished_.push_back(begun_);
  begun_ = {-1, ""};
  return finished_.back().name;
}

int SharedMemory::Unread() {
  // The terminal reads them in the order they were named.
  while (!finished_.empty() && !Linked(finished_.front().fd)) {
    close(finished_.front().fd);
    finished_.pop_front();
  }
  int unread = 0;
  for (const Object& object : finished_) unread += Linked(object.fd);
  return unread;
}

void SharedMemory::Drop() {
  Begin(0);
  for (const Object& object : finished_) {
    // Unlinked only while still linked: once the terminal has taken it,
    // the name may be another's.
    if (Linked(object.fd)) shm_unlink(object.name.c_str());
    close(object.fd);
  }
  finished_.clear();
}

}  // namespace zor::host
