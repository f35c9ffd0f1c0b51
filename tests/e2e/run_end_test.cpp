// Whole runs of build/zor that end in each of their ways, without a display
// and on a pseudo-terminal: the exit status that tells how the run ended,
// an end signal that acts at once at the slowest speed, and lines on
// standard error that stay single lines of text whatever they quote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/apng_frames.h"
#include "tests/e2e/gif_frames.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/process.h"
#include "tests/e2e/pty.h"
#include "tests/support/temp_folder.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testing::ProcessState;
using testing::ReadFile;
using testing::WaitFor;

// The signals a started program ends by, as a shell's foreground job has
// them, whatever the test runner's are.
void DefaultEndSignals() {
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Waits up to `limit` for `pid` to end and returns its wait status; kills
// it and returns nothing when it goes on.
std::optional<int> Reap(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  if (WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) return status;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return std::nullopt;
}

// build/zor on a pseudo-terminal of 80x25, as started from a terminal
// window: the terminal host draws on it, what it writes is collected, and
// what is written to it is typed. `env`: "NAME=value" beside its own.
testing::PtyOptions OnTerminal(const fs::path& cwd, const std::vector<std::string>& env) {
  testing::PtyOptions options;
  options.argv = {ZOR_BINARY};
  options.cwd = cwd;
  options.columns = 80;
  options.rows = 25;
  // Half blocks need a UTF-8 locale, whatever the test's own.
  options.env = {"ZOR_RECORD=",         "ZOR_FPS=",       "ZOR_TERMINAL_GRAPHICS=", "COLORTERM=",
                 "TERM=xterm-256color", "LC_ALL=C.UTF-8", "ZOR_VIDEO=terminal"};
  options.env.insert(options.env.end(), env.begin(), env.end());
  return options;
}

// The wait status once the program has ended within `limit`; nothing (and
// the program killed) when it has not. Everything it wrote is in Output()
// then: the terminal is read to its end.
std::optional<int> End(testing::PtyProgram& run, std::chrono::milliseconds limit) {
  const std::optional<int> status = run.WaitStatus(limit);
  if (!status) run.Kill();
  return status;
}

// Esc, typed every 300 ms until the run ends (within a minute): the first
// ends the demo, or is the key the report's prompt waits for; a key typed
// before the terminal is taken over would be lost. The wait status.
std::optional<int> EndWithEsc(testing::PtyProgram& run) {
  for (int tries = 0; tries < 200; ++tries) {
    run.Send("\x1b");
    if (const std::optional<int> status = run.WaitStatus(300ms)) return status;
  }
  return End(run, 0ms);
}

std::string ExitText(std::optional<int> status) {
  if (!status) return "still running";
  if (WIFSIGNALED(*status)) return "ended by signal " + std::to_string(WTERMSIG(*status));
  return "exit status " + std::to_string(WEXITSTATUS(*status));
}

const std::string kHead = "JASC-PAL\r\n0100\r\n";

// The exit status says how the run ended: 0 for the demo's own end (Esc, a
// palette whose header is not the format's, which the demo ignores), 1 for
// an end in a fatal report, 2 for a setting refused before the run. Alike
// without a display and in a terminal; the report and its prompt as before.
TEST(ExitStatus, TellsHowTheRunEnded) {
  struct Case {
    const char* what;
    std::optional<std::string> palette;  // nothing: no zor.pal
    std::vector<std::string> env;
    int status;
    const char* report;  // a part of the report on standard output (none), or ""
  };
  const Case cases[] = {
      {"Esc", ReadFile(std::string(ZOR_DATA) + "/zor.pal"), {}, 0, ""},
      {"LF line ends: the header ignored", "JASC-PAL\n0100\n1\n255 0 0\n", {}, 0, ""},
      {"no zor.pal", std::nullopt, {}, 1, "File not found in module ZOR"},
      {"cut off after entry 1", kHead + "3\r\n1 2 3\r\n", {}, 1, "Input past end of file in module ZOR"},
      {"a bad setting", kHead + "0\r\n", {"ZOR_FPS=fast"}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder dir;
    if (c.palette) std::ofstream(dir / "zor.pal", std::ios::binary) << *c.palette;
    {
      SCOPED_TRACE("without a display");
      std::vector<std::string> env = c.env;
      env.insert(env.end(), {"ZOR_VIDEO=none", "ZOR_RECORD="});
      const testing::ProcessResult r = testing::RunProgram({ZOR_BINARY}, env, dir.path().string(), "\x1b");
      EXPECT_EQ(r.exit_code, c.status) << r.err;
      EXPECT_NE(r.out.find(c.report), std::string::npos) << r.out;
      if (*c.report == '\0') {
        EXPECT_EQ(r.out, "");
      }
    }
    {
      SCOPED_TRACE("in a terminal");
      testing::PtyProgram run(OnTerminal(dir.path(), c.env));
      ASSERT_GT(run.Pid(), 0);
      const std::optional<int> status = EndWithEsc(run);
      ASSERT_TRUE(status && WIFEXITED(*status)) << ExitText(status) << ": " << run.Output();
      EXPECT_EQ(WEXITSTATUS(*status), c.status) << run.Output();
      EXPECT_NE(run.Output().find(c.report), std::string::npos) << run.Output();
      if (*c.report != '\0') {
        EXPECT_NE(run.Output().find("Hit any key to return to system"), std::string::npos) << run.Output();
      }
    }
  }
}

// The names in `dir`, sorted.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// At one frame in 100 s, a request to end (SIGTERM, SIGHUP, SIGINT) that
// comes while the PC waits for the next frame ends the run at once, through
// its normal end: the recording complete and in place, nothing beside it,
// the process ended by the signal. A run that waits out its frame first is
// still going at the deadline and fails.
TEST(EndSignal, EndsASlowRunAtOnceWithTheRecordingComplete) {
  for (const char* name : {"run.gif", "run.png"}) {
    for (int sent : {SIGTERM, SIGHUP, SIGINT}) {
      SCOPED_TRACE(std::string(name) + ", " + strsignal(sent));
      testing::TempFolder dir;
      std::ofstream(dir / "zor.pal", std::ios::binary) << ReadFile(std::string(ZOR_DATA) + "/zor.pal");
      int input[2];
      ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        DefaultEndSignals();
        dup2(input[0], 0);
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        setenv("ZOR_VIDEO", "none", 1);
        setenv("ZOR_FPS", "0.01", 1);
        setenv("ZOR_RECORD", name, 1);
        execl(ZOR_BINARY, ZOR_BINARY, static_cast<char*>(nullptr));
        _exit(127);
      }
      // Keys for many frames, and the input stays open. Once the first poll
      // has taken them all and the process sleeps, the PC waits for its
      // second frame, due in 100 s.
      const std::string keys(50, 'x');
      ASSERT_EQ(write(input[1], keys.data(), keys.size()), static_cast<long>(keys.size()));
      const bool waiting = WaitFor([&] {
        int unread = -1;
        return ioctl(input[0], FIONREAD, &unread) == 0 && unread == 0 && ProcessState(child) == 'S';
      });
      close(input[0]);
      EXPECT_TRUE(waiting) << "the run never waited for its frame";
      ASSERT_EQ(kill(child, sent), 0);
      const std::optional<int> status = Reap(child, 20s);
      close(input[1]);
      ASSERT_TRUE(status) << "still running 20 s after the signal";
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sent) << ExitText(status);
      EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{name, "zor.pal"}));
      std::string error;
      std::size_t frames = 0;
      if (std::string(name).ends_with(".gif")) {
        frames = testing::ReadGif(dir / name, &error).size();
      } else {
        const testing::Apng apng = testing::ReadApng(dir / name, &error);
        frames = apng.frames.size();
        EXPECT_EQ(apng.declared_frames, frames);
      }
      EXPECT_EQ(error, "");
      // The first frame, the one waiting (and the last screen, which is it).
      EXPECT_GE(frames, 1u);
      EXPECT_LE(frames, 3u);
    }
  }
}

// The same in a terminal, Ctrl+C among them: the terminal is put back (the
// main screen, the cursor shown) and the process ends by the signal.
TEST(EndSignal, EndsASlowRunInATerminalAtOnce) {
  struct Case {
    const char* what;
    int signal;
    const char* typed;  // the key that sends it from the terminal; null: sent with kill
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, nullptr}, {"SIGHUP", SIGHUP, nullptr}, {"Ctrl+C", SIGINT, "\x03"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder dir;
    std::ofstream(dir / "zor.pal", std::ios::binary) << ReadFile(std::string(ZOR_DATA) + "/zor.pal");
    testing::PtyProgram run(OnTerminal(dir.path(), {"ZOR_FPS=0.01", "ZOR_TERMINAL_GRAPHICS=blocks"}));
    ASSERT_GT(run.Pid(), 0);
    // The first frame drawn in half blocks, then the wait for the second.
    const bool waiting = WaitFor([&] {
      const std::string out = run.Output();
      return (out.find("\u2580") != std::string::npos || out.find("\u2584") != std::string::npos) &&
             run.State() == 'S';
    });
    EXPECT_TRUE(waiting) << "no picture, or the run never waited: " << run.Output().size() << " bytes";
    const std::size_t before = run.Output().size();
    if (c.typed != nullptr) {
      run.Send(c.typed);
    } else {
      ASSERT_EQ(kill(run.Pid(), c.signal), 0);
    }
    const std::optional<int> status = End(run, 20s);
    ASSERT_TRUE(status) << "still running 20 s after the signal";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << ExitText(status);
    const std::string after = run.Output().substr(before);
    EXPECT_NE(after.find("\x1b[?1049l"), std::string::npos) << "the main screen back";
    EXPECT_NE(after.find("\x1b[?25h"), std::string::npos) << "the cursor shown";
  }
}

// Every line on standard error is one line of text, whatever it quotes: the
// control characters and the bytes that are not UTF-8 of a folder's name
// (as an unpacked archive may hold) are shown as \xHH, never sent to the
// terminal.
TEST(StandardError, LinesShowHostileBytesEscaped) {
  testing::TempFolder top;
  const std::string hostile = "evil\x1b]0;PWNED\x07\x1b[31mRED\nSECOND\xff\xc2\x9b";
  const std::string shown = "evil\\x1b]0;PWNED\\x07\\x1b[31mRED\\x0aSECOND\\xff\\xc2\\x9b";
  const fs::path dir = fs::canonical(top.path()) / hostile;
  fs::create_directory(dir);
  const std::string there = fs::canonical(top.path()).string() + "/" + shown;
  struct Case {
    const char* what;
    void (*prepare)(const fs::path& dir);
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::string line;
  };
  const Case cases[] = {
      {"the missing palette's folder",
       [](const fs::path&) {},
       {ZOR_BINARY},
       {},
       "zor: there is no zor.pal in " + there},
      {"a folder in the palette's place",
       [](const fs::path& at) { fs::create_directory(at / "zor.pal"); },
       {ZOR_BINARY},
       {},
       "zor: zor.pal in " + there + " is a folder, not a file"},
      // 200 KiB of recording at most (dash counts 512-byte blocks).
      {"a recording that fails mid-run",
       [](const fs::path& at) { std::ofstream(at / "zor.pal") << "JASC-PAL\r\n0100\r\n0\r\n"; },
       {"sh", "-c", "ulimit -f 400 && exec \"$0\"", ZOR_BINARY},
       {"ZOR_RECORD=" + (dir / "run.gif").string()},
       "zor: cannot write the recording " + there + "/run.gif: " + std::strerror(EFBIG)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directory(dir);
    c.prepare(dir);
    std::vector<std::string> env = c.env;
    env.push_back("ZOR_VIDEO=none");
    const testing::ProcessResult r =
        testing::RunProgram(c.argv, env, dir.string(), std::string(3000, 'a') + "\x1b");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.line + "\n");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(std::none_of(r.err.begin(), r.err.end() - (r.err.empty() ? 0 : 1), [](char ch) {
      const auto byte = static_cast<unsigned char>(ch);
      return byte < 0x20 || byte == 0x7f || byte >= 0x80;
    })) << r.err;
  }
}

}  // namespace
}  // namespace zor
