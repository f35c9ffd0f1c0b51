// What every whole-run test starts its tools with: the tools looked for on
// the PATH (a missing one skips the test, or fails it in CI), waits for a
// condition with a deadline, files read whole, the palette put in a test's
// folder, quiet helper processes, a pseudo-terminal of a chosen size, and a
// virtual X display on a free number.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/process.h"

extern char** environ;

namespace zor::testing {

// Whether this is a CI run, where a missing tool is a failure, not a skip.
inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

inline bool OnPath(const std::string& tool) {
  return RunProgram({"sh", "-c", "command -v '" + tool + "'"}, {}, "/", "").exit_code == 0;
}

// The tools of `tools` that are not on the PATH, one space between names.
inline std::string MissingTools(std::initializer_list<const char*> tools) {
  std::string missing;
  for (const char* tool : tools) {
    if (!OnPath(tool)) missing += (missing.empty() ? "" : " ") + std::string(tool);
  }
  return missing;
}

// Polls `done` every 50 ms for up to `limit`: by default long enough for a
// first window on a fresh, loaded two-core machine.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

#ifdef ZOR_DATA  // where the test is told of the tree's data/
// The palette the demo reads, copied from data/ into a test's folder.
inline void CopyDataPalette(const std::filesystem::path& dir) {
  std::filesystem::copy_file(std::filesystem::path(ZOR_DATA) / "zor.pal", dir / "zor.pal",
                             std::filesystem::copy_options::overwrite_existing);
}
#endif

// Starts args[0], found on the PATH, with only `environment` and its output
// thrown away; its pid, or -1 when it could not be started.
inline pid_t SpawnQuiet(std::vector<std::string> args, std::vector<std::string> environment) {
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  return spawned == 0 ? pid : -1;
}

// A child on a new pseudo-terminal, as forkpty gives it (0 in the child,
// its pid in the parent, -1 on failure); with `columns` set, the terminal
// is that many cells of `cell_width` x `cell_height` pixels.
inline pid_t ForkOnPty(int* master, int columns = 0, int rows = 0, int cell_width = 8, int cell_height = 16) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_xpixel = static_cast<unsigned short>(columns * cell_width);
  size.ws_ypixel = static_cast<unsigned short>(rows * cell_height);
  return forkpty(master, nullptr, nullptr, columns > 0 ? &size : nullptr);
}

// Xvfb with a screen of this size on a free display number (-displayfd);
// with `auth`, an authority file, only clients that show its cookie are let
// in. Sets *pid and *display (":N"); false with *why when it did not start.
inline bool StartXvfb(int width, int height, const std::string& auth, pid_t* pid, std::string* display,
                      std::string* why) {
  *pid = -1;
  int ready[2];
  if (pipe(ready) != 0) {
    *why = "no pipe for Xvfb's display number";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&actions, null_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, null_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, null_fd, 2);
  // -noreset: by default the server starts over whenever its last client
  // leaves, which drops a program that connects at that moment.
  std::vector<std::string> args = {
      "Xvfb",      "-displayfd", "3",
      "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
      "-nolisten", "tcp",        "-noreset"};
  if (!auth.empty()) args.insert(args.end(), {"-auth", auth});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ready[1]);
  close(null_fd);
  if (spawned != 0) {
    close(ready[0]);
    *pid = -1;
    *why = "Xvfb could not be started";
    return false;
  }
  std::string number;
  pollfd fd{ready[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && poll(&fd, 1, 30000) > 0) {
    char buffer[16];
    const long n = read(ready[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(ready[0]);
  if (number.find('\n') == std::string::npos) {
    *why = "Xvfb never said which display it took";
    return false;
  }
  *display = ":" + number.substr(0, number.find('\n'));
  return true;
}

// The frames process `pid` has put so far in a recording it is still making
// in `dir` (a file with no name there until it is complete, read through
// /proc): GIF frames counted by their graphic control blocks, APNG frames by
// their frame control chunks. What is still in the program's buffers does
// not count, so the figure only ever lags behind.
inline std::size_t FramesRecordedSoFar(pid_t pid, const std::filesystem::path& dir) {
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  const std::string folder = std::filesystem::weakly_canonical(dir).string() + "/";
  std::size_t frames = 0;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (ec || target.rfind(folder, 0) != 0 || !target.ends_with(" (deleted)")) continue;
    const std::string bytes = ReadFile(fd.path());
    for (const std::string& mark : {std::string("\x21\xF9\x04", 3), std::string("fcTL")}) {
      for (std::size_t at = bytes.find(mark); at != std::string::npos; at = bytes.find(mark, at + 1))
        ++frames;
    }
  }
  return frames;
}

// Ends a helper process this test started, by its pid, and reaps it.
inline void StopProcess(pid_t* pid, int signal = SIGTERM) {
  if (*pid <= 0) return;
  kill(*pid, signal);
  waitpid(*pid, nullptr, 0);
  *pid = -1;
}

}  // namespace zor::testing

// Skips the test when one of the tools is missing (fails it in CI, where
// make setup has installed them all), naming the missing ones. For a test's
// body or SetUp: it returns from the function it is in.
#define ZOR_REQUIRE_TOOLS(...)                                                                  \
  do {                                                                                          \
    const std::string zor_missing = ::zor::testing::MissingTools({__VA_ARGS__});                \
    if (!zor_missing.empty()) {                                                                 \
      if (::zor::testing::InCi()) FAIL() << zor_missing << " missing (make setup installs it)"; \
      GTEST_SKIP() << zor_missing << " missing (make setup installs it)";                       \
    }                                                                                           \
  } while (0)
