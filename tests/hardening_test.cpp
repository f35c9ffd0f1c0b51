// Bad palette files and failing file systems never do more than the one
// fatal report: faults injected under the file layer during whole loads, and
// hostile files in place of zor.pal against the built program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "palette/palette.h"
#include "platform/pc.h"
#include "run/run.h"
#include "tests/e2e/gif_frames.h"
#include "tests/e2e/process.h"
#include "tests/support/fakes.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string Report(const char* message, const char* site) {
  return "\r\n"s + message + " in module ZOR      at address " + site + "\r\n";
}

// A scratch directory, made the current one for the test's life.
class ScratchDir {
 public:
  ScratchDir() {
    char dir_template[] = "/tmp/zorhardXXXXXX";
    if (mkdtemp(dir_template) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = dir_template;
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }

 private:
  fs::path path_;
};

// The host system's file calls with faults put in: an open refused with a
// chosen errno, or reads handed out a few bytes at a time that, after some
// reads, fail with a chosen errno or find the file cut short.
class FaultyFiles final : public platform::SystemFiles {
 public:
  int open_errno = 0;
  std::size_t read_bytes = 8;  // the most one read hands out
  int good_reads = -1;         // reads that succeed before the fault; -1: no fault
  int read_errno = 0;          // the fault: this errno, or, when 0, the file cut to shrink_to
  std::string path_to_shrink;
  off_t shrink_to = 0;

  int open_files = 0;  // opened through here and not yet closed

  int Open(const char* path, int flags) override {
    if (open_errno != 0) {
      errno = open_errno;
      return -1;
    }
    const int fd = SystemFiles::Open(path, flags);
    if (fd >= 0) ++open_files;
    return fd;
  }
  long Read(int fd, void* buffer, std::size_t size) override {
    if (reads_++ == good_reads) {
      if (read_errno != 0) {
        errno = read_errno;
        return -1;
      }
      if (truncate(path_to_shrink.c_str(), shrink_to) != 0) return -1;
    }
    return SystemFiles::Read(fd, buffer, std::min(size, read_bytes));
  }
  int Close(int fd) override {
    const int result = SystemFiles::Close(fd);
    if (result == 0) --open_files;
    return result;
  }

 private:
  int reads_ = 0;
};

// Descriptors this process has open.
int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// No entry that a test file writes has this colour.
constexpr platform::Rgb6 kMarker{1, 2, 3};

// Four entries; read 8 bytes at a time, the fourth read ends inside the
// line end of entry 1, so a fault at the fifth read stops the run while
// entry 1 is read, with entry 0 written.
const std::string kFourEntries = "JASC-PAL\r\n0100\r\n4\r\n4 4 4\r\n8 8 8\r\n12 12 12\r\n16 16 16\r\n";
constexpr int kReadsOfTwoEntries = 4;
// The length of the file up to the end of entry 1.
constexpr off_t kTwoEntriesBytes = 33;

struct FaultCase {
  const char* what;
  int open_errno;
  int good_reads;
  int read_errno;  // with good_reads set: 0 cuts the file to its first two entries
  std::string report;
  int entries_written;  // entries 0, 1, ... of kFourEntries that reach the colour table
};

const FaultCase kFaultCases[] = {
    {"open: access refused (EACCES)", EACCES, -1, 0, Report("Path/File access error", "1C5A:0027"), 0},
    {"open: not permitted (EPERM)", EPERM, -1, 0, Report("Path/File access error", "1C5A:0027"), 0},
    {"open: no free descriptor (EMFILE)", EMFILE, -1, 0, Report("File not found", "1C5A:0027"), 0},
    {"open: no memory (ENOMEM)", ENOMEM, -1, 0, Report("Out of memory", "1C5A:0027"), 0},
    {"open: name too long (ENAMETOOLONG)", ENAMETOOLONG, -1, 0, Report("Bad file name", "1C5A:0027"), 0},
    {"open: a path part is no directory (ENOTDIR)", ENOTDIR, -1, 0, Report("Path not found", "1C5A:0027"), 0},
    {"open: a loop of symbolic links (ELOOP)", ELOOP, -1, 0, Report("File not found", "1C5A:0027"), 0},
    {"open: a directory (EISDIR)", EISDIR, -1, 0, Report("Path/File access error", "1C5A:0027"), 0},
    {"a read fails part way (EIO)", 0, kReadsOfTwoEntries, EIO, Report("Device I/O error", "1C5A:00C9"), 1},
    {"a read fails part way (EAGAIN)", 0, kReadsOfTwoEntries, EAGAIN,
     Report("Path/File access error", "1C5A:00C9"), 1},
    {"the first read fails (EIO)", 0, 0, EIO, Report("Device I/O error", "1C5A:004B"), 0},
    {"the file shrinks while read", 0, kReadsOfTwoEntries, 0, Report("Input past end of file", "1C5A:00C9"),
     2},
    {"no fault", 0, -1, 0, "", 4},
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.what; }

// A case's description as a test name: its words joined by _.
template <typename Case>
std::string NameOf(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  bool gap = false;
  for (const char* p = info.param.what; *p; ++p) {
    if (!std::isalnum(static_cast<unsigned char>(*p))) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += *p;
  }
  return name;
}

class FileFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FileFaultTest, GivesItsReportKeepsEarlierEntriesAndClosesTheFile) {
  const FaultCase& c = GetParam();
  ScratchDir dir;
  dir.Write("zor.pal", kFourEntries);
  const fs::path original_dir = fs::current_path();
  fs::current_path(dir.path());

  FaultyFiles system;
  system.open_errno = c.open_errno;
  system.good_reads = c.good_reads;
  system.read_errno = c.read_errno;
  system.path_to_shrink = (dir.path() / "zor.pal").string();
  system.shrink_to = kTwoEntriesBytes;
  testing::FakeHost host;
  testing::FakeHandles handles;
  testing::HeldClock clock;
  const int descriptors_before = OpenDescriptors();
  platform::Pc pc({.host = &host, .handles = &handles, .clock = &clock, .files = &system});
  BeginRun(pc);
  pc.vga.OutPort(platform::kDacWriteIndexPort, 0);
  for (int i = 0; i < 256; ++i) {
    for (uint8_t component : {kMarker.r, kMarker.g, kMarker.b})
      pc.vga.OutPort(platform::kDacDataPort, component);
  }

  bool ended = false;
  try {
    std::string name = "zor.pal";
    LoadPalette(name);
  } catch (const RunEnded& end) {
    ended = true;
    EXPECT_EQ(end.exit_code, kExitFatal);
  }
  fs::current_path(original_dir);

  EXPECT_EQ(ended, !c.report.empty());
  EXPECT_EQ(handles.output, c.report);
  const platform::Rgb6 entries[] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(pc.vga.Colours()[i], i < c.entries_written ? entries[i] : kMarker) << "index " << i;
  }
  EXPECT_EQ(pc.files().OpenCount(), 0);
  EXPECT_EQ(system.open_files, 0);
  EXPECT_EQ(OpenDescriptors(), descriptors_before);
}

INSTANTIATE_TEST_SUITE_P(Faults, FileFaultTest, ::testing::ValuesIn(kFaultCases), NameOf<FaultCase>);

// Real loops of symbolic links: at the file's own name the file is missing,
// in the directory part the directory is.
TEST(SymbolicLinkLoops, AtTheNameAreAMissingFileOnThePathAMissingDirectory) {
  ScratchDir dir;
  fs::create_symlink("self.pal", dir.path() / "self.pal");
  fs::create_symlink("loop", dir.path() / "loop");
  const fs::path original_dir = fs::current_path();
  fs::current_path(dir.path());
  platform::SystemFiles system;
  platform::DosFiles files(system);
  const platform::FileError at_name = files.Open("self.pal").error;
  const platform::FileError on_path = files.Open("loop/zor.pal").error;
  fs::current_path(original_dir);
  EXPECT_EQ(at_name, platform::FileError::kFileNotFound);
  EXPECT_EQ(on_path, platform::FileError::kPathNotFound);
  EXPECT_EQ(files.OpenCount(), 0);
}

// --- Hostile files against the built program ------------------------------

constexpr off_t kGibibyte = off_t{1} << 30;

// What stands in the place of zor.pal.
enum class Kind { kBytes, kSparse, kFifo, kSymlink };

struct HostileCase {
  const char* what;
  Kind kind;
  std::string bytes;     // kBytes, kSparse: the file's first bytes; kSymlink: the target
  std::string report;    // empty: the run ends normally, through its closing screen
  std::string why = {};  // what the one line on standard error ends with (why, or where); empty: no line
};

const std::string kNotAFile = " is not a plain file";
const std::string kNotRead = " is not a JASC-PAL file with CR LF line ends: the default colours are used";

const std::string kHead = "JASC-PAL\r\n0100\r\n";

std::string CountWithFewLines() { return kHead + "32767\r\n255 0 0\r\n0 255 0\r\n"; }

const HostileCase kHostileCases[] = {
    // Neither a pipe nor a device is a file; DOS reaches devices only by name.
    {"a FIFO with no writer", Kind::kFifo, "", Report("Device unavailable", "1C5A:0027"), kNotAFile},
    {"a symbolic link to /dev/zero", Kind::kSymlink, "/dev/zero", Report("Device unavailable", "1C5A:0027"),
     kNotAFile},
    {"a symbolic link to /dev/urandom", Kind::kSymlink, "/dev/urandom",
     Report("Device unavailable", "1C5A:0027"), kNotAFile},
    // Files of pseudo-filesystems are devices too: pagemap alone would read
    // as hundreds of gigabytes of zeros.
    {"a symbolic link to /proc/self/pagemap", Kind::kSymlink, "/proc/self/pagemap",
     Report("Device unavailable", "1C5A:0027"), kNotAFile},
    {"a symbolic link to /proc/self/status", Kind::kSymlink, "/proc/self/status",
     Report("Device unavailable", "1C5A:0027"), kNotAFile},
    // NULs are never collected: the first item is empty, not the header.
    {"a file of NUL bytes only", Kind::kBytes, std::string(100000, '\0'), "", kNotRead},
    {"a 1 GiB file of one line of NULs (sparse)", Kind::kSparse, "", "", kNotRead},
    // The entry runs on through the whole gigabyte; the next one is missing.
    {"a 1 GiB entry line of text, then NULs (sparse)", Kind::kSparse, kHead + "2\r\n255 0 0",
     Report("Input past end of file", "1C5A:00C9"), " line 4: the file ends where entry 2 of 2 should be"},
    // The header item outgrows string space long before the end of the line.
    {"a 1 GiB file of one line of text", Kind::kSparse, std::string(40000, 'x'),
     Report("Out of string space", "1C5A:004B"), " line 1, the header: longer than 32767 bytes"},
    {"a count of 32767 with two entry lines", Kind::kBytes, CountWithFewLines(),
     Report("Input past end of file", "1C5A:00C9"),
     " line 6: the file ends where entry 3 of 32767 should be"},
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.what; }

class HostileFileTest : public ::testing::TestWithParam<HostileCase> {};

// Each run has a watchdog: a run still going after 20 s is killed, and then
// fails here instead of hanging the suite.
TEST_P(HostileFileTest, EndsWithItsReportOrNormally) {
  const HostileCase& c = GetParam();
  ScratchDir dir;
  const fs::path pal = dir.path() / "zor.pal";
  switch (c.kind) {
    case Kind::kBytes:
      dir.Write("zor.pal", c.bytes);
      break;
    case Kind::kSparse:
      dir.Write("zor.pal", c.bytes);
      ASSERT_EQ(truncate(pal.c_str(), kGibibyte), 0) << std::strerror(errno);
      break;
    case Kind::kFifo:
      ASSERT_EQ(mkfifo(pal.c_str(), 0644), 0) << std::strerror(errno);
      break;
    case Kind::kSymlink:
      fs::create_symlink(c.bytes, pal);
      break;
  }
  const fs::path gif = dir.path() / "run.gif";
  testing::ProcessResult r =
      testing::RunProgram({"timeout", "--foreground", "-s", "KILL", "20", ZOR_BINARY},
                          {"ZOR_VIDEO=none", "ZOR_RECORD=" + gif.string()}, dir.path().string(), "\x1b");
  ASSERT_NE(r.exit_code, 128 + SIGKILL) << "still running after 20 s";
  EXPECT_EQ(r.exit_code, c.report.empty() ? 0 : 1);
  if (c.why.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.err.rfind("zor: zor.pal", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.why + "\n")) << r.err;
  }
  EXPECT_EQ(r.out, c.report);
  if (c.report.empty()) {
    // A normal end: the frame of the Esc key, then the closing screen.
    std::string error;
    EXPECT_EQ(testing::ReadGif(gif.string(), &error).size(), 2u) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFileTest, ::testing::ValuesIn(kHostileCases), NameOf<HostileCase>);

// A current directory removed before the run: the relative name zor.pal has
// no current directory to be looked up in, so its drive is unavailable.
TEST(RemovedDirectory, IsDeviceUnavailable) {
  ScratchDir dir;
  testing::ProcessResult r =
      testing::RunProgram({"sh", "-c", "mkdir gone && cd gone && rmdir ../gone && exec \"$0\"", ZOR_BINARY},
                          {"ZOR_VIDEO=none"}, dir.path().string(), "\x1b");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, Report("Device unavailable", "1C5A:0027"));
}

}  // namespace
}  // namespace zor
