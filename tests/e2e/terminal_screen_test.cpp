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
#include "tests/e2e/harness.h"
#include "tests/e2e/process.h"
#include "tests/e2e/terminal_capture.h"
#include "tests/e2e/tmux.h"
#include "tests/support/temp_folder.h"

namespace zor {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;
using testing::WaitFor;

// The lines the user had on the screen before zor stay there, the fire
// having had the alternate screen to itself; the closing lines come on the
// lines below them, and the shell's prompt after those.
TEST(TerminalScreen, TheUsersLinesStayAndTheClosingLinesFollowThem) {
  ZOR_REQUIRE_TOOLS("tmux");
  testing::TempFolder dir;
  fs::copy_file(fs::path(ZOR_DATA) / "zor.pal", dir.path() / "zor.pal");
  const std::vector<std::string> users = {"one", "two  words", "", "four: the users", "5", "six, the last"};
  std::string script = "cd '" + dir.path().string() + "'\n";
  for (const std::string& line : users) script += "echo '" + line + "'\n";
  script +=
      "export LANG=C.UTF-8 ZOR_VIDEO=terminal\nunset ZOR_RECORD COLORTERM\n"
      "'" ZOR_BINARY "'\necho $? > status\nexec sleep 1000\n";
  std::ofstream(dir / "run.sh") << script;
  testing::TmuxServer pane(dir.path());
  ASSERT_EQ(pane.Start(100, 40, "sh " + (dir / "run.sh")), "");
  ASSERT_TRUE(WaitFor([&] { return testing::FieryCells(pane.Cells(), 30, 39) > 100; }))
      << "tmux's pane never showed the fire:\n"
      << pane.Text();
  EXPECT_EQ(pane.Display("#{alternate_on}"), "1");
  pane.SendKeys({"Escape"});
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir.path() / "status").empty(); }))
      << "the run did not end on the Esc tmux sent:\n"
      << pane.Text();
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
