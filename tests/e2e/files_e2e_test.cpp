// Whole runs of build/zor recording without a display: what a run leaves
// beside its target however it ends, what it refuses at the start, and the
// mode of what it makes. "Without unnamed files" runs the program through
// no_tmpfile, where no file system has them (as on vfat, or older FUSE and
// NFS), so that the recording takes a hidden name beside its target.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/gif_frames.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/process.h"
#include "tests/support/temp_folder.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;

constexpr char kNoEntries[] = "JASC-PAL\r\n0100\r\n0\r\n";

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

using testing::ReadFile;
using testing::WaitFor;

// A name in `dir` that starts with a dot: a recording's hidden file.
bool HasHiddenFile(const fs::path& dir) {
  for (const std::string& name : Entries(dir)) {
    if (name[0] == '.') return true;
  }
  return false;
}

// Sets `flags` (FS_APPEND_FL, FS_IMMUTABLE_FL) on `path`, or clears them.
bool SetFlags(const fs::path& path, int flags, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int now = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &now) == 0;
  now = on ? now | flags : now & ~flags;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &now) == 0;
  close(fd);
  return done;
}

// A run of the demo that goes on until it is sent a signal: one key a
// frame at 70 frames a second, and standard input kept open.
class LongRun {
 public:
  static constexpr std::size_t kKeys = 20000;
  LongRun(const fs::path& dir, const std::string& record, bool without_unnamed_files) {
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(input[0], 0);
      if (chdir(dir.c_str()) != 0) _exit(127);
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      setenv("ZOR_VIDEO", "none", 1);
      setenv("ZOR_FPS", "70", 1);
      setenv("ZOR_RECORD", record.c_str(), 1);
      if (without_unnamed_files) {
        execl(NO_TMPFILE, NO_TMPFILE, ZOR_BINARY, static_cast<char*>(nullptr));
      } else {
        execl(ZOR_BINARY, ZOR_BINARY, static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    close(input[0]);
    keys_ = input[1];
    const std::string keys(kKeys, 'x');
    fcntl(keys_, F_SETFL, O_NONBLOCK);
    if (write(keys_, keys.data(), keys.size()) <= 0) {
      // The pipe takes what it takes; the run waits for the rest.
    }
  }
  ~LongRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (keys_ >= 0) close(keys_);
  }
  // Whether the run has taken `frames` keys of its input, one a frame.
  bool TookFrames(int frames) const {
    int left = 0;
    return ioctl(keys_, FIONREAD, &left) == 0 && static_cast<int>(kKeys) - left >= frames;
  }
  // Sends `signal`, then waits for the end (killed after a while): the wait status.
  int EndBy(int signal) {
    kill(pid_, signal);
    return Wait();
  }

 private:
  int Wait() {
    int status = 0;
    if (!WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(30))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    ended_ = true;
    return status;
  }
  pid_t pid_ = -1;
  int keys_ = -1;
  bool ended_ = false;
};

class FilesRun : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(dir() / "zor.pal", std::ios::binary) << kNoEntries; }
  void TearDown() override {
    for (const fs::path& path : flagged_) SetFlags(path, FS_APPEND_FL | FS_IMMUTABLE_FL, false);
  }
  const fs::path& dir() const { return folder_.path(); }
  bool Flag(const fs::path& path, int flags) {
    if (!SetFlags(path, flags, true)) return false;
    flagged_.push_back(path);
    return true;
  }
  ProcessResult Run(const std::string& record, const std::string& keys = "\x1b") {
    return testing::RunProgram({ZOR_BINARY}, {"ZOR_VIDEO=none", "ZOR_RECORD=" + record}, dir().string(),
                               keys);
  }

  testing::TempFolder folder_;
  std::vector<fs::path> flagged_;
};

// Without unnamed files, a run ended by a signal whose default is the
// process's end leaves nothing beside its target, and the older file at the
// name stays whole.
TEST_F(FilesRun, AFatalSignalLeavesNoHiddenFile) {
  for (int sent : {SIGABRT, SIGSEGV, SIGUSR1, SIGRTMIN + 1}) {
    SCOPED_TRACE(strsignal(sent));
    std::ofstream(dir() / "run.gif") << "older";
    LongRun run(dir(), "run.gif", true);
    ASSERT_TRUE(WaitFor([&] { return HasHiddenFile(dir()); })) << "no hidden file while recording";
    const int status = run.EndBy(sent);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sent) << "status " << status;
    EXPECT_EQ(Entries(dir()), (std::vector<std::string>{"run.gif", "zor.pal"}));
    EXPECT_EQ(ReadFile(dir() / "run.gif"), "older");
  }
}

// The target's folder renamed mid-run: the recording is completed in it,
// and nothing else is left there, with unnamed files or without.
TEST_F(FilesRun, AFolderRenamedMidRunGetsTheWholeRecording) {
  for (bool without_unnamed_files : {false, true}) {
    SCOPED_TRACE(without_unnamed_files ? "without unnamed files" : "with unnamed files");
    fs::remove_all(dir() / "moved");
    fs::create_directory(dir() / "in");
    LongRun run(dir(), "in/run.gif", without_unnamed_files);
    if (without_unnamed_files) {
      ASSERT_TRUE(WaitFor([&] { return HasHiddenFile(dir() / "in"); })) << "no hidden file while recording";
    }
    // Some frames recorded before the folder moves.
    ASSERT_TRUE(WaitFor([&] { return run.TookFrames(10); })) << "the run took no keys";
    fs::rename(dir() / "in", dir() / "moved");
    const int status = run.EndBy(SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(Entries(dir() / "moved"), std::vector<std::string>{"run.gif"});
    std::string error;
    EXPECT_GT(testing::ReadGif((dir() / "moved" / "run.gif").string(), &error).size(), 1u) << error;
    EXPECT_EQ(error, "");
  }
}

// A target the end could not put the recording in place of is refused
// before the run, with status 2 and the reason, and nothing is made: an
// append-only folder, for a new name and an older file alike, and an
// immutable file.
TEST_F(FilesRun, TargetsTheEndCouldNotUseAreRefusedAtOnce) {
  struct Case {
    const char* what;
    const char* flagged;
    int flags;
    bool older_file;
    const char* reason;
  };
  const Case cases[] = {
      {"an append-only folder, a new name", ".", FS_APPEND_FL, false,
       "the folder is append-only: no file in it can be renamed or removed"},
      {"an append-only folder, an older file", ".", FS_APPEND_FL, true,
       "the folder is append-only: no file in it can be renamed or removed"},
      {"an immutable file", "run.gif", FS_IMMUTABLE_FL, true, "the file is immutable: it cannot be replaced"},
  };
  for (bool without_unnamed_files : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(without_unnamed_files ? "without unnamed files, " : "") + c.what);
      const fs::path folder = dir() / "target";
      fs::create_directory(folder);
      const fs::path target = folder / "run.gif";
      if (c.older_file) std::ofstream(target) << "older";
      if (!Flag(folder / c.flagged, c.flags))
        GTEST_SKIP() << "no inode flags here (needs root on ext4 or alike)";
      const std::vector<std::string> before = Entries(folder);
      std::vector<std::string> argv = {ZOR_BINARY};
      if (without_unnamed_files) argv.insert(argv.begin(), NO_TMPFILE);
      ProcessResult r = testing::RunProgram(argv, {"ZOR_VIDEO=none", "ZOR_RECORD=" + target.string()},
                                            dir().string(), std::string(100, 'a') + "\x1b");
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(r.out, "") << "the demo did not start";
      EXPECT_EQ(r.err, "zor: cannot record to " + target.string() + ": " + c.reason + "\n");
      EXPECT_EQ(Entries(folder), before);
      if (c.older_file) {
        EXPECT_EQ(ReadFile(target), "older");
      }
      for (const fs::path& path : flagged_) SetFlags(path, FS_APPEND_FL | FS_IMMUTABLE_FL, false);
      flagged_.clear();
      fs::remove_all(folder);
    }
  }
}

// A folder of 3,890 characters and a name of 200: within PATH_MAX, though
// a hidden name beside it would not be; the run records there and ends
// well, with unnamed files or without.
TEST_F(FilesRun, ALongFolderPathIsRecordedTo) {
  fs::path folder = dir();
  while (folder.string().size() < 3890) {
    folder /= std::string(std::min<std::size_t>(200, 3890 - folder.string().size() - 1), 'd');
  }
  fs::create_directories(folder);
  const fs::path target = folder / (std::string(196, 'n') + ".gif");
  ASSERT_EQ(target.string().size(), 4091u);
  for (bool without_unnamed_files : {false, true}) {
    SCOPED_TRACE(without_unnamed_files ? "without unnamed files" : "with unnamed files");
    fs::remove(target);
    std::vector<std::string> argv = {ZOR_BINARY};
    if (without_unnamed_files) argv.insert(argv.begin(), NO_TMPFILE);
    ProcessResult r = testing::RunProgram(argv, {"ZOR_VIDEO=none", "ZOR_RECORD=" + target.string()},
                                          dir().string(), "\x1b");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Entries(folder), std::vector<std::string>{target.filename()});
  }
}

// The superuser recording over another user's 0666 file in a sticky
// folder makes a file of its own with the mode the umask gives (0644
// under 022), which that user can no longer write to.
TEST_F(FilesRun, ARecordingGetsNoMoreThanTheUmasksMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const fs::path folder = dir() / "sticky";
  fs::create_directory(folder);
  ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
  const fs::path target = folder / "run.gif";
  std::ofstream(target) << "theirs";
  ASSERT_EQ(chmod(target.c_str(), 0666), 0);
  ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
  ProcessResult r =
      testing::RunProgram({"sh", "-c", "umask 022 && exec \"$0\"", ZOR_BINARY},
                          {"ZOR_VIDEO=none", "ZOR_RECORD=" + target.string()}, dir().string(), "\x1b");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  struct stat made {};
  ASSERT_EQ(stat(target.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0644u);
  EXPECT_EQ(made.st_uid, 0u);
}

}  // namespace
}  // namespace zor
