// Pictures handed to a terminal on this machine through POSIX shared memory
// (the kitty protocol's t=s): each picture in an object of its own, named to
// the terminal, which reads it and unlinks it. An object the terminal has
// not unlinked is still on its way; those it never takes are unlinked here,
// and by the handler of the signals that end the process at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace zor::host {

class SharedMemory {
 public:
  // False where this system has no shared memory objects to offer.
  static bool Supported();

  SharedMemory() = default;
  // Unlinks the objects the terminal has not taken.
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // A new object of `size` bytes, mapped for writing; null when none can
  // be made.
  uint8_t* Begin(std::size_t size);
  // The object begun is written: unmapped, and its name ("/zor-...") for
  // the terminal. Empty when none was begun.
  std::string Finish();
  // How many finished objects are still linked: the terminal has not read
  // them yet.
  int Unread();
  // Unlinks every object the terminal has not read.
  void Drop();

 private:
  struct Object {
    int fd;
    std::string name;
    int listed;  // its entry in the names removed on a fatal signal; -1: none
  };
  // Unlinks `object` and closes it.
  static void Remove(Object& object);
  // Closes `object`, which the terminal has unlinked.
  static void Close(Object& object);
  std::deque<Object> finished_;  // oldest first
  Object begun_{-1, "", -1};
  uint8_t* mapped_ = nullptr;
  std::size_t size_ = 0;
  unsigned long serial_ = 0;
};

}  // namespace zor::host
