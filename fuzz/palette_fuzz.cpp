// Any bytes as the palette file, loaded through LoadPalette on an emulated PC
// whose file system holds just that file. Every input must end in one of
// three ways: the call returns (a header mismatch, or the entries written),
// or the run stops with exit code 0 and one fatal report of a reading code.
// Anything else is a finding: a failed check here aborts, and the sanitizers
// and libFuzzer's limits catch crashes, leaks, memory and time.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "palette/palette.h"
#include "platform/pc.h"
#include "run/run.h"
#include "tests/support/fakes.h"

namespace zor::fuzz {
namespace {

// A descriptor number no real file has; the open file layer's own checks on
// it fail and are passed over, as for any file they cannot judge.
constexpr int kFakeFd = 1 << 24;

// "zor.pal" in memory, read in chunks of a size picked by the input's length,
// so that block ends and refills fall at every place in the file.
class MemoryFiles final : public platform::SystemFiles {
 public:
  MemoryFiles(const uint8_t* data, std::size_t size) : data_(data), size_(size) {
    constexpr std::size_t kChunks[] = {65536, 1, 3, 4093};
    chunk_ = kChunks[size % std::size(kChunks)];
  }

  int Open(const char* path, int) override {
    if (std::strcmp(path, "zor.pal") != 0 || open_) {
      errno = ENOENT;
      return -1;
    }
    open_ = true;
    return kFakeFd;
  }
  long Read(int fd, void* buffer, std::size_t size) override {
    if (fd != kFakeFd || !open_) {
      errno = EBADF;
      return -1;
    }
    const std::size_t n = std::min({size, chunk_, size_ - position_});
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return static_cast<long>(n);
  }
  int Close(int fd) override {
    if (fd != kFakeFd || !open_) {
      errno = EBADF;
      return -1;
    }
    open_ = false;
    return 0;
  }

  bool IsOpen() const { return open_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t chunk_ = 0;
  std::size_t position_ = 0;
  bool open_ = false;
};

void Require(bool holds, const char* what, const std::string& output) {
  if (holds) return;
  std::fprintf(stderr, "palette_fuzz: %s; output: \"%s\"\n", what, output.c_str());
  std::abort();
}

// Whether `output` is exactly one fatal report of a code that reading and
// converting a palette file can raise.
bool IsReadingReport(const std::string& output) {
  constexpr int kReadingCodes[] = {6, 13, 14, 62};
  for (int code : kReadingCodes) {
    const std::string head =
        std::string("\r\n") + ErrorMessage(code) + " in module ZOR      at address 1C5A:";
    if (output.size() == head.size() + 6 && output.compare(0, head.size(), head) == 0 &&
        output.compare(output.size() - 2, 2, "\r\n") == 0) {
      for (std::size_t i = head.size(); i < head.size() + 4; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(output[i]))) return false;
      }
      return true;
    }
  }
  return false;
}

void LoadOne(const uint8_t* data, std::size_t size) {
  testing::FakeHost host;
  testing::FakeHandles handles;
  testing::HeldClock clock;
  MemoryFiles files(data, size);
  platform::Pc pc({.host = &host, .handles = &handles, .clock = &clock, .files = &files});
  BeginRun(pc);

  bool returned = false;
  try {
    std::string name = "zor.pal";
    LoadPalette(name);
    returned = true;
  } catch (const RunEnded& ended) {
    // A palette's fault ends the run with its report, and so with the fatal status.
    Require(ended.exit_code == kExitFatal, "the run ended with a code other than the fatal one",
            handles.output);
  }
  if (returned) {
    Require(handles.output.empty(), "a load that returned wrote output", handles.output);
  } else {
    Require(IsReadingReport(handles.output), "the run stopped without one reading error report",
            handles.output);
    Require(host.left, "the run stopped without leaving the host", handles.output);
  }
  Require(!files.IsOpen() && pc.files().OpenCount() == 0, "the file was left open", handles.output);
}

}  // namespace
}  // namespace zor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zor::fuzz::LoadOne(data, size);
  return 0;
}
