// Whole runs of build/zor in a tmux pane of their own, for what a terminal
// run leaves on the user's screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/demo.h"
#include "tests/e2e/process.h"
#include "tests/e2e/terminal_capture.h"
#include "tests/support/temp_folder.h"

namespace zor {
namespace {

namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& ready, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A tmux server of its own whose one pane runs `script` (sh), every byte the
// pane is sent kept in "sent"; gone with the test.
class Pane {
 public:
  Pane(const testing::TempFolder& dir, const std::string& script, int columns, int rows)
      : dir_(dir.path()), name_("zor-screen-" + std::to_string(getpid())) {
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\nset -g default-terminal tmux-256color\n"
                                         "set -g history-limit 0\n";
    std::ofstream(dir_ / "run.sh") << script;
    started_ = Tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows),
                     "sh " + (dir_ / "run.sh").string(), ";", "pipe-pane", "-o", "cat > sent"})
                   .exit_code == 0;
  }
  ~Pane() { Tmux({"kill-server"}); }
  bool started() const { return started_; }

  testing::ProcessResult Tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"tmux", "-L", name_, "-f", (dir_ / "tmux.conf").string()});
    return testing::RunProgram(args, {"TMUX=", "TMUX_TMPDIR=" + dir_.string()}, dir_.string(), "");
  }
  std::string Text() const { return Tmux({"capture-pane", "-p"}).out; }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::stringstream text(Text());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  std::string Display(const std::string& format) const {
    std::string out = Tmux({"display-message", "-p", format}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  int FieryCells(int first_row, int last_row) const {
    const testing::Capture capture = testing::ParseCapture(Tmux({"capture-pane", "-p", "-e"}).out,
                                                           testing::PaletteOf(ReadFile(dir_ / "sent")));
    return testing::FieryCells(capture, first_row, last_row);
  }

 private:
  fs::path dir_;
  std::string name_;
  bool started_ = false;
};

bool RequireTmux() {
  if (testing::RunProgram({"tmux", "-V"}, {}, "/", "").exit_code == 0) return true;
  if (const char* ci = std::getenv("CI"); ci && std::string_view(ci) == "true") {
    ADD_FAILURE() << "tmux is needed for the terminal runs (tools/packages/terminal.list)";
  }
  return false;
}

// The lines the user had on the screen before zor stay there, the fire
// having had the alternate screen to itself; the closing lines come on the
// lines below them, and the shell's prompt after those.
TEST(TerminalScreen, TheUsersLinesStayAndTheClosingLinesFollowThem) {
  if (!RequireTmux()) GTEST_SKIP() << "tmux is not installed";
  testing::TempFolder dir;
  fs::copy_file(fs::path(ZOR_DATA) / "zor.pal", dir.path() / "zor.pal");
  const std::vector<std::string> users = {"one", "two  words", "", "four: the users", "5", "six, the last"};
  std::string script = "cd '" + dir.path().string() + "'\n";
  for (const std::string& line : users) script += "echo '" + line + "'\n";
  script +=
      "export LANG=C.UTF-8 ZOR_VIDEO=terminal\nunset ZOR_RECORD COLORTERM\n"
      "'" ZOR_BINARY "'\necho $? > status\nexec sleep 1000\n";
  const Pane pane(dir, script, 100, 40);
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(WaitFor([&] { return pane.FieryCells(30, 39) > 100; })) << pane.Text();
  EXPECT_EQ(pane.Display("#{alternate_on}"), "1");
  pane.Tmux({"send-keys", "Escape"});
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir.path() / "status").empty(); })) << pane.Text();
  EXPECT_EQ(ReadFile(dir.path() / "status"), "0\n");
  EXPECT_EQ(pane.Display("#{alternate_on}"), "0");

  std::vector<std::string> want = users;
  want.insert(want.end(), {kCreditLine, "", kUrlLine});
  std::vector<std::string> lines = pane.Lines();
  ASSERT_GE(lines.size(), want.size()) << pane.Text();
  for (std::size_t i = want.size(); i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << "line " << i;
  lines.resize(want.size());
  EXPECT_EQ(lines, want);
  EXPECT_EQ(pane.Display("#{cursor_y} #{cursor_x}"), std::to_string(want.size()) + " 0");
}

}  // namespace
}  // namespace zor
