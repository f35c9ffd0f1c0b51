// Shared memory objects on POSIX: shm_open in /dev/shm, one name for each
// picture, made only by this process (O_EXCL, owner only). Each stays open
// here until the terminal has unlinked it: then it has no links left.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/terminal/shared_memory.h"
#include "platform/fatal_cleanup.h"

namespace zor::host {
namespace {

bool Linked(int fd) {
  struct stat about {};
  return fstat(fd, &about) == 0 && about.st_nlink > 0;
}

}  // namespace

bool SharedMemory::Supported() { return true; }

void SharedMemory::Remove(Object& object) {
  shm_unlink(object.name.c_str());
  Close(object);
}

void SharedMemory::Close(Object& object) {
  platform::FatalCleanup::Remove(object.listed);
  close(object.fd);
  object = {-1, "", -1};
}

SharedMemory::~SharedMemory() { Drop(); }

uint8_t* SharedMemory::Begin(std::size_t size) {
  if (mapped_ != nullptr) {
    munmap(mapped_, size_);
    mapped_ = nullptr;
  }
  if (begun_.fd >= 0) Remove(begun_);
  if (size == 0) return nullptr;
  // A name in use (another run's, say) is passed over for the next.
  for (int tries = 0; tries < 16 && begun_.fd < 0; ++tries) {
    begun_.name = "/zor-" + std::to_string(getpid()) + "-" + std::to_string(serial_++);
    begun_.fd = shm_open(begun_.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (begun_.fd < 0) return nullptr;
  // Listed before anything is written in it: a signal that ends the
  // process at once removes it too.
  begun_.listed = platform::FatalCleanup::AddSharedMemory(begun_.name.c_str());
  // Its pages made at once rather than a fault at a time as they are written.
  void* mapped = MAP_FAILED;
  if (ftruncate(begun_.fd, static_cast<off_t>(size)) == 0)
    mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, begun_.fd, 0);
  if (mapped == MAP_FAILED) {
    Remove(begun_);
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
  begun_ = {-1, "", -1};
  return finished_.back().name;
}

int SharedMemory::Unread() {
  // The terminal reads them in the order they were named.
  while (!finished_.empty() && !Linked(finished_.front().fd)) {
    Close(finished_.front());
    finished_.pop_front();
  }
  int unread = 0;
  for (Object& object : finished_) {
    if (Linked(object.fd)) {
      ++unread;
    } else {
      // Taken by the terminal out of turn: its name may be another's now.
      platform::FatalCleanup::Remove(object.listed);
      object.listed = -1;
    }
  }
  return unread;
}

void SharedMemory::Drop() {
  Begin(0);
  for (Object& object : finished_) {
    // Unlinked only while still linked: once the terminal has taken it,
    // the name may be another's.
    if (Linked(object.fd)) {
      Remove(object);
    } else {
      Close(object);
    }
  }
  finished_.clear();
}

}  // namespace zor::host
