// The file a recording or a screenshot is written to before it has its
// name: on a file system with unnamed files (O_TMPFILE) and on one without
// (a seccomp filter in a child process makes it so), what it leaves behind,
// what it refuses at the start, and the mode it gets.
#include "host/capture/target_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture/screenshot.h"
#include "host/capture/screenshot_file.h"
#include "tests/support/no_tmpfile.h"
#include "tests/support/temp_folder.h"

namespace zor::host {
namespace {

namespace fs = std::filesystem;

enum class Naming { kUnnamed, kHidden };
const char* NameOf(Naming naming) { return naming == Naming::kUnnamed ? "unnamed" : "hidden name"; }
constexpr Naming kNamings[] = {Naming::kUnnamed, Naming::kHidden};

// Runs `body` in a child process that sees file systems as `naming` says,
// and returns its wait status: exited with what `body` returned, or ended
// by a signal.
int InChild(Naming naming, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (naming == Naming::kHidden && !testing::WithoutUnnamedFiles()) _exit(99);
    _exit(body());
  }
  int status = -1;
  if (child > 0) waitpid(child, &status, 0);
  return status;
}

bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets or clears the inode flags `flags` (FS_APPEND_FL, FS_IMMUTABLE_FL) of
// `path`; false where the file system has none.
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

class TargetFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Flags set by a test would keep the folder from being removed.
    for (const fs::path& path : flagged_) SetFlags(path, FS_APPEND_FL | FS_IMMUTABLE_FL, false);
  }
  // Sets `flags` on `path`, or skips the test where that cannot be done.
  bool Flag(const fs::path& path, int flags) {
    if (!SetFlags(path, flags, true)) return false;
    flagged_.push_back(path);
    return true;
  }
  void Unflag() {
    for (const fs::path& path : flagged_) SetFlags(path, FS_APPEND_FL | FS_IMMUTABLE_FL, false);
    flagged_.clear();
  }

  testing::TempFolder folder_;
  std::vector<fs::path> flagged_;
};

// Ended by a fatal signal mid-recording, the run leaves nothing beside its
// target, hidden name or not, and an older file at the name stays whole.
TEST_F(TargetFileTest, AFatalSignalLeavesNothingBesideTheTarget) {
  const int signals[] = {SIGABRT, SIGSEGV, SIGUSR1, SIGRTMIN + 1};
  const fs::path dir = folder_.path();
  for (Naming naming : kNamings) {
    for (int sent : signals) {
      SCOPED_TRACE(std::string(NameOf(naming)) + ", " + strsignal(sent));
      std::ofstream(dir / "run.gif") << "older";
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (naming == Naming::kHidden && !testing::WithoutUnnamedFiles()) _exit(99);
        TargetFile file;
        std::string error;
        const std::string bytes(1 << 20, 'f');
        if (!file.Open((dir / "run.gif").string(), &error) ||
            !file.Write(bytes.data(), bytes.size(), &error)) {
          _exit(98);
        }
        const char named = file.Unnamed() ? 'u' : 'h';
        if (write(ready[1], &named, 1) != 1) _exit(97);
        for (;;) pause();
      }
      close(ready[1]);
      char named = 0;
      ASSERT_EQ(read(ready[0], &named, 1), 1) << "the child could not start its file";
      close(ready[0]);
      EXPECT_EQ(named, naming == Naming::kUnnamed ? 'u' : 'h');
      if (naming == Naming::kHidden) {
        EXPECT_EQ(Entries(dir).size(), 2u) << "a hidden file beside the target while it is written";
      }
      kill(child, sent);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sent) << "status " << status;
      EXPECT_EQ(Entries(dir), std::vector<std::string>{"run.gif"});
      EXPECT_EQ(ReadFile(dir / "run.gif"), "older");
    }
  }
}

// The folder is held from the start: renamed meanwhile, the file is
// completed in it (or discarded there), and nothing else is left in it.
TEST_F(TargetFileTest, AFolderRenamedMeanwhileIsStillTheOneWrittenTo) {
  const fs::path dir = folder_.path();
  for (Naming naming : kNamings) {
    for (bool commit : {true, false}) {
      SCOPED_TRACE(std::string(NameOf(naming)) + (commit ? ", committed" : ", discarded"));
      fs::remove_all(dir / "moved");
      fs::create_directory(dir / "in");
      const int status = InChild(naming, [&] {
        TargetFile file;
        std::string error;
        if (!file.Open((dir / "in" / "run.gif").string(), &error)) return 10;
        if (!file.Write("fire", 4, &error)) return 11;
        fs::rename(dir / "in", dir / "moved");
        if (!commit) {
          file.Discard();
          return 0;
        }
        return file.Commit(&error) ? 0 : 12;
      });
      EXPECT_TRUE(ExitedWith(status, 0)) << "status " << status;
      ASSERT_TRUE(fs::is_directory(dir / "moved"));
      EXPECT_EQ(Entries(dir / "moved"),
                commit ? std::vector<std::string>{"run.gif"} : std::vector<std::string>{});
      if (commit) {
        EXPECT_EQ(ReadFile(dir / "moved" / "run.gif"), "fire");
      }
    }
  }
}

// Whatever would make the end fail is refused at the start with the
// reason, and nothing is made: a folder where no file can be renamed or
// removed, a file that cannot be replaced, a name longer than the folder
// takes.
TEST_F(TargetFileTest, RefusesAtOnceWhatCouldNotTakeItsPlaceAtTheEnd) {
  struct Case {
    const char* what;
    const char* flagged;  // relative to the folder; null: none
    int flags;
    bool older_file;
    std::string name;
    std::string reason;
  };
  const std::string too_long(256, 'n');
  const Case cases[] = {
      {"an append-only folder, a new name", ".", FS_APPEND_FL, false, "run.gif",
       "the folder is append-only: no file in it can be renamed or removed"},
      {"an append-only folder, an older file", ".", FS_APPEND_FL, true, "run.gif",
       "the folder is append-only: no file in it can be renamed or removed"},
      {"an immutable folder", ".", FS_IMMUTABLE_FL, false, "run.gif",
       "the folder is immutable: no file can be made in it"},
      {"an immutable file", "run.gif", FS_IMMUTABLE_FL, true, "run.gif",
       "the file is immutable: it cannot be replaced"},
      {"an append-only file", "run.gif", FS_APPEND_FL, true, "run.gif",
       "the file is append-only: it cannot be replaced"},
      {"a name longer than the folder takes", nullptr, 0, false, too_long, std::strerror(ENAMETOOLONG)},
  };
  for (Naming naming : kNamings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(NameOf(naming)) + ", " + c.what);
      const fs::path dir = folder_.path() / "target";
      fs::create_directory(dir);
      if (c.older_file) std::ofstream(dir / c.name) << "older";
      if (c.flagged != nullptr && !Flag(dir / c.flagged, c.flags)) {
        GTEST_SKIP() << "this file system takes no inode flags (or this user may not set them)";
      }
      const std::vector<std::string> before = Entries(dir);
      const int status = InChild(naming, [&] {
        TargetFile file;
        std::string error;
        if (file.Open((dir / c.name).string(), &error)) return 10;
        return error == c.reason ? 0 : 11;
      });
      EXPECT_TRUE(ExitedWith(status, 0)) << "status " << status;
      EXPECT_EQ(Entries(dir), before);
      Unflag();
      fs::remove_all(dir);
    }
  }
}

// The folder's path does not count against the names made in it: a folder
// of 3,890 characters and a name of 200, whose hidden name would take the
// whole path past PATH_MAX, is recorded to.
TEST_F(TargetFileTest, ALongFolderPathTakesItsRecording) {
  fs::path dir = folder_.path();
  while (dir.string().size() < 3890) {
    dir /= std::string(std::min<std::size_t>(200, 3890 - dir.string().size() - 1), 'd');
  }
  ASSERT_EQ(dir.string().size(), 3890u);
  fs::create_directories(dir);
  const fs::path target = dir / (std::string(196, 'n') + ".gif");
  ASSERT_GT(target.string().size() + 8, static_cast<std::size_t>(PATH_MAX))
      << "a hidden name's path too long";
  for (Naming naming : kNamings) {
    SCOPED_TRACE(NameOf(naming));
    fs::remove(target);
    const int status = InChild(naming, [&] {
      TargetFile file;
      std::string error;
      return file.Open(target.string(), &error) && file.Write("fire", 4, &error) && file.Commit(&error) ? 0
                                                                                                        : 10;
    });
    EXPECT_TRUE(ExitedWith(status, 0)) << "status " << status;
    EXPECT_EQ(Entries(dir), std::vector<std::string>{target.filename()});
  }
}

// A new file's mode is what the umask gives a new file, and never more than
// an older file at the name had; the superuser's recording over another
// user's file in a sticky folder is the superuser's, with that mode.
TEST_F(TargetFileTest, GetsTheModeANewFileGetsAndNoMore) {
  struct Case {
    const char* what;
    mode_t umask;
    int older_mode;  // -1: no older file
    uid_t older_owner;
    mode_t want;
  };
  const Case cases[] = {
      {"a new name, umask 022", 022, -1, 0, 0644},
      {"a new name, umask 077", 077, -1, 0, 0600},
      {"over a 0600 file", 022, 0600, 0, 0600},
      {"over a 0640 file, umask 002", 002, 0640, 0, 0640},
      {"over another user's 0666 file in a sticky folder", 022, 0666, 65534, 0644},
  };
  const fs::path dir = folder_.path() / "sticky";
  fs::create_directory(dir);
  ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
  const fs::path target = dir / "run.gif";
  for (Naming naming : kNamings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(NameOf(naming)) + ", " + c.what);
      fs::remove(target);
      if (c.older_mode >= 0) {
        std::ofstream(target) << "older";
        ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(c.older_mode)), 0);
        if (c.older_owner != 0 && chown(target.c_str(), c.older_owner, c.older_owner) != 0) {
          GTEST_SKIP() << "needs root to give a file to another user";
        }
      }
      const int status = InChild(naming, [&] {
        umask(c.umask);
        TargetFile file;
        std::string error;
        return file.Open(target.string(), &error) && file.Commit(&error) ? 0 : 10;
      });
      EXPECT_TRUE(ExitedWith(status, 0)) << "status " << status;
      struct stat made {};
      ASSERT_EQ(stat(target.c_str(), &made), 0);
      EXPECT_EQ(made.st_mode & 07777, c.want) << std::oct << (made.st_mode & 07777);
      EXPECT_EQ(made.st_uid, geteuid());
    }
  }
}

// A file whose name is chosen at the end never replaces another: a name
// taken is said so, the file stays for the next name, and nothing else is
// left in the folder.
TEST_F(TargetFileTest, CommitAsTakesOnlyAFreeName) {
  const fs::path dir = folder_.path();
  for (Naming naming : kNamings) {
    SCOPED_TRACE(NameOf(naming));
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    std::ofstream(dir / "a.png") << "older";
    const int status = InChild(naming, [&] {
      TargetFile file;
      std::string error;
      bool taken = false;
      if (!file.OpenInFolder(dir.string(), &error) || !file.Write("shot", 4, &error)) return 10;
      if (file.CommitAs("a.png", &taken, &error) || !taken || !file.IsOpen()) return 11;
      if (!file.CommitAs("b.png", &taken, &error) || taken) return 12;
      return 0;
    });
    EXPECT_TRUE(ExitedWith(status, 0)) << "status " << status;
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(ReadFile(dir / "a.png"), "older");
    EXPECT_EQ(ReadFile(dir / "b.png"), "shot");
  }
}

// A screenshot that cannot be written (a file-size limit here) fails with
// the system's reason, the process goes on, nothing is left in the folder,
// and the number is tried again: once it can be written, it is zor-0001.png.
TEST_F(TargetFileTest, AScreenshotThatCannotBeWrittenLeavesNothingAndKeepsItsNumber) {
  const fs::path dir = folder_.path();
  for (Naming naming : kNamings) {
    SCOPED_TRACE(NameOf(naming));
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    const int status = InChild(naming, [&] {
      // Noise, which compresses to more than the limit.
      auto frame = std::make_unique<Image>();
      uint32_t seed = 1;
      for (uint8_t& pixel : frame->pixels)
        pixel = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
      int next = 1;
      std::string error;
      rlimit small{8192, RLIM_INFINITY};
      if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 10;
      if (!SaveScreenshot(*frame, dir.string(), &next, &error).empty()) return 11;
      if (error != std::strerror(EFBIG)) return 12;
      if (next != 1) return 13;
      if (!Entries(dir).empty()) return 14;
      rlimit none{RLIM_INFINITY, RLIM_INFINITY};
      if (setrlimit(RLIMIT_FSIZE, &none) != 0) return 15;
      if (SaveScreenshot(*frame, dir.string(), &next, &error) != (dir / "zor-0001.png").string()) return 16;
      return next == 2 ? 0 : 17;
    });
    EXPECT_TRUE(ExitedWith(status, 0)) << "status " << status;
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"zor-0001.png"});
  }
}

// A screenshot's notice names the file or the folder, from ~ under the home
// folder, the current folder by its path, and shows control characters as
// \xHH, so that one notice stays one line of plain text.
TEST(ScreenshotNotice, NamesTheFolderFromHome) {
  const std::string here = fs::current_path().string();
  struct Case {
    const char* what;
    std::string notice;
    std::string want;
  };
  const Case cases[] = {
      {"saved under home", ScreenshotSavedNotice("/home/ann/Pictures/zor-0001.png", "/home/ann"),
       "saved ~/Pictures/zor-0001.png"},
      {"home given with a final slash", ScreenshotSavedNotice("/home/ann/zor-0002.png", "/home/ann/"),
       "saved ~/zor-0002.png"},
      {"a name that only starts as home does", ScreenshotSavedNotice("/home/anna/zor-0001.png", "/home/ann"),
       "saved /home/anna/zor-0001.png"},
      {"home as the root folder", ScreenshotSavedNotice("/zor-0001.png", "/"), "saved /zor-0001.png"},
      {"no home", ScreenshotSavedNotice("/srv/zor-0001.png", ""), "saved /srv/zor-0001.png"},
      {"in the current folder", ScreenshotSavedNotice("zor-0001.png", "/nowhere"),
       "saved " + here + "/zor-0001.png"},
      {"failed in home itself", ScreenshotFailedNotice("/home/ann", "No space left on device", "/home/ann"),
       "screenshot not saved in ~: No space left on device"},
      {"failed in the current folder", ScreenshotFailedNotice("", "Permission denied", "/nowhere"),
       "screenshot not saved in " + here + ": Permission denied"},
      {"escapes in the folder's name", ScreenshotFailedNotice("/tmp/a\x1b]0;X\a\nB", "File too large", ""),
       "screenshot not saved in /tmp/a\\x1b]0;X\\x07\\x0aB: File too large"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.notice, c.want) << c.what;
}

}  // namespace
}  // namespace zor::host
