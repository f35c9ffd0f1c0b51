// Whole runs of build/zor in a terminal that answers the graphics query as
// a sixel, a kitty or a plain terminal would, or not at all: the answers
// decide how the fire is drawn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/terminal/graphics.h"
#include "platform/vga.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/pty.h"

extern char** environ;

namespace zor {
namespace {

namespace fs = std::filesystem;
using host::Graphics;

// ---------------------------------------------------------------- whole runs

// build/zor in a pseudo-terminal of 120x40 cells of 8x16 pixels that
// answers the graphics query with `answer` (none: stays silent).
class ScriptedTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("zor_graphics_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    testing::CopyDataPalette(dir_);
  }
  void TearDown() override {
    run_.reset();
    fs::remove_all(dir_);
  }

  void Start(const std::string& graphics) {
    testing::PtyOptions options;
    options.argv = {ZOR_BINARY};
    options.cwd = dir_;
    options.columns = 120;
    options.rows = 40;
    options.env = {"ZOR_*=",
                   "DISPLAY=",
                   "WAYLAND_DISPLAY=",
                   "TERM=xterm-256color",
                   "COLORTERM=truecolor",
                   "ZOR_VIDEO=terminal",
                   "ZOR_TERMINAL_GRAPHICS=" + graphics,
                   "ZOR_FPS=10",
                   "LC_ALL=C.UTF-8"};
    run_ = std::make_unique<testing::PtyProgram>(options);
    ASSERT_TRUE(run_->Started());
    pid_ = run_->Pid();
  }

  // Reads what the program sends until `done` holds of it or 20 s pass.
  bool ReadUntil(const std::function<bool(const std::string&)>& done) {
    const bool held = run_->WaitOutput(done, std::chrono::seconds(20));
    output_ = run_->Output();
    return held;
  }

  void Send(const std::string& bytes) { ASSERT_TRUE(run_->Send(bytes)); }

  // Its exit code (128 + the signal that ended it), with all it wrote
  // read; -1 while it runs after 20 s.
  int Wait() {
    const std::optional<int> code = run_->Wait(std::chrono::seconds(20));
    output_ = run_->Output();
    return code.value_or(-1);
  }

  fs::path dir_;
  std::unique_ptr<testing::PtyProgram> run_;
  pid_t pid_ = -1;
  std::string output_;
};

TEST_F(ScriptedTerminal, TheAnswersDecideHowTheFireIsDrawn) {
  const std::string kHalfBlock = "\u2580", kLowerHalf = "\u2584";
  struct Case {
    const char* name;
    std::string graphics;  // ZOR_TERMINAL_GRAPHICS
    const char* answer;    // null: the terminal says nothing
    Graphics want;
    bool shared = false;  // kitty's pictures in shared memory
  } cases[] = {
      {"a sixel terminal", "auto", "\x1b[?63;1;2;4;6;9;15;22c", Graphics::kSixel},
      {"a kitty terminal", "", "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", Graphics::kKitty},
      {"a kitty terminal that read the shared memory", "",
       "\x1b_Gi=32;OK\x1b\\\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", Graphics::kKitty, true},
      {"a kitty terminal that could not", "kitty",
       "\x1b_Gi=32;ENOENT:No such file\x1b\\\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", Graphics::kKitty},
      {"kitty asked for through its input", "kitty-direct",
       "\x1b_Gi=32;OK\x1b\\\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", Graphics::kKitty},
      {"a terminal without images", "auto", "\x1b[?62;22c", Graphics::kBlocks},
      {"a terminal that never answers", "auto", nullptr, Graphics::kBlocks},
      {"blocks asked for", "blocks", "\x1b[?63;4c", Graphics::kBlocks},
      {"sixel asked for", "sixel", "\x1b[?62c", Graphics::kSixel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    output_.clear();
    Start(c.graphics);
    const bool asks = c.graphics != "blocks";
    if (asks) {
      ASSERT_TRUE(ReadUntil([](const std::string& out) {
        return out.find(host::kGraphicsQuery) != std::string::npos;
      })) << "no query";
      if (c.answer != nullptr) Send(c.answer);
    }
    // The fire, once the alternate screen is up and its flames are drawn.
    auto drawn = [&](const std::string& out) {
      const std::size_t screen = out.find("\x1b[?1049h");
      if (screen == std::string::npos) return false;
      const std::string after = out.substr(screen);
      return after.find("\x1bP") != std::string::npos || after.find("\x1b_Ga=T") != std::string::npos ||
             after.find(kHalfBlock) != std::string::npos || after.find(kLowerHalf) != std::string::npos;
    };
    ASSERT_TRUE(ReadUntil(drawn)) << "nothing drawn";
    const std::string shown = output_.substr(output_.find("\x1b[?1049h"));
    EXPECT_EQ(output_.find(host::kGraphicsQuery) != std::string::npos, asks);
    const bool sixel = shown.find("\x1bP") != std::string::npos;
    const bool kitty = shown.find("\x1b_Ga=T") != std::string::npos;
    const bool blocks =
        shown.find(kHalfBlock) != std::string::npos || shown.find(kLowerHalf) != std::string::npos;
    EXPECT_EQ(sixel, c.want == Graphics::kSixel);
    EXPECT_EQ(kitty, c.want == Graphics::kKitty);
    EXPECT_EQ(blocks, c.want == Graphics::kBlocks);
    // Shared memory is asked about where kitty may be chosen, and used
    // where the terminal read it and it was not refused.
    const bool may_be_kitty = c.graphics.empty() || c.graphics == "auto" || c.graphics == "kitty";
    EXPECT_EQ(output_.find("\x1b_Gi=32,") != std::string::npos, may_be_kitty);
    EXPECT_EQ(shown.find("\x1b_Ga=T,f=24,t=s,") != std::string::npos, c.shared);
    const std::string objects = "zor-" + std::to_string(pid_) + "-";
    Send("\x1b");
    EXPECT_EQ(Wait(), 0);
    // None left behind: the query's, nor the pictures' this terminal never read.
    for (const auto& entry : fs::directory_iterator("/dev/shm"))
      EXPECT_NE(entry.path().filename().string().rfind(objects, 0), 0u) << entry.path();
    if (c.want == Graphics::kKitty) {
      EXPECT_NE(output_.find(host::kKittyDelete), std::string::npos) << "the picture stays on the screen";
    }
    EXPECT_NE(output_.find("https://zor.example.org/fire"), std::string::npos) << "no closing lines";
  }
}

// A key typed while the terminal is still answering is not lost among the
// answers: Esc before them ends the run at its first frame.
TEST_F(ScriptedTerminal, AKeyTypedBeforeTheAnswersStillCounts) {
  Start("auto");
  ASSERT_TRUE(
      ReadUntil([](const std::string& out) { return out.find(host::kGraphicsQuery) != std::string::npos; }));
  Send("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Send("\x1b[?63;4c");
  EXPECT_EQ(Wait(), 0);
  EXPECT_NE(output_.find("https://zor.example.org/fire"), std::string::npos) << "no closing lines";
}

// A kitty terminal that reads shared memory, then never takes the pictures
// handed to it: a signal that ends the run at once (SIGABRT, SIGUSR1, a
// real-time one) still leaves none of zor's objects in /dev/shm.
TEST_F(ScriptedTerminal, SignalsThatEndTheRunLeaveNoSharedMemory) {
  for (const int signal : {SIGABRT, SIGUSR1, SIGRTMIN + 1}) {
    SCOPED_TRACE(strsignal(signal));
    TearDown();
    SetUp();
    output_.clear();
    Start("kitty");
    ASSERT_TRUE(ReadUntil(
        [](const std::string& out) { return out.find(host::kGraphicsQuery) != std::string::npos; }));
    Send("\x1b_Gi=32;OK\x1b\\\x1b_Gi=31;OK\x1b\\\x1b[?62;22c");
    const std::string objects = "zor-" + std::to_string(pid_) + "-";
    const auto left = [&] {
      int count = 0;
      for (const auto& entry : fs::directory_iterator("/dev/shm"))
        count += entry.path().filename().string().rfind(objects, 0) == 0;
      return count;
    };
    // The pictures in flight, none of them read.
    ASSERT_TRUE(ReadUntil([&](const std::string&) { return left() >= host::ImagePainter::kSharedInFlight; }))
        << left() << " objects";
    ASSERT_EQ(kill(pid_, signal), 0);
    EXPECT_EQ(Wait(), 128 + signal);
    EXPECT_EQ(left(), 0);
  }
}

}  // namespace
}  // namespace zor
