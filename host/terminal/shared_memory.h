// Pictures handed to a terminal on this machine through POSIX shared memory
// (the kitty protocol's t=s): each picture in an object of its own, named to
// the terminal, which reads it and unlinks it. An object the terminal has
// not unlinked is still on its way; one it never takes is unlinked here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zor::host {

class SharedMemory {
 public:
  // False where this system has no shared memory objects to offer.
  static bool Supported();

  SharedMemory() = default;
  // Unlinks the object the terminal has not taken, if any.
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // A new object of `size` bytes, mapped for writing, unless the last one
  // is still there (it is unlinked first); null when none can be made.
  uint8_t* Begin(std::size_t size);
  // The object begun is written: unmapped, and its name ("/zor-...") for
  // the terminal. Empty when none was begun.
  std::string Finish();
  // True while the last finished object is still linked: the terminal has
  // not read it yet.
  bool Waiting() const;
  // Unlinks the last object if the terminal has not.
  void Drop();

 private:
  int fd_ = -1;
  std::string name_;
  uint8_t* mapped_ = nullptr;
  std::size_t size_ = 0;
  unsigned long serial_ = 0;
};

}  // namespace zor::host
