// Whole runs in-process on a PC with a scripted host: the run's two ends,
// the fatal report and the frame loop's use of keys.
#include "run/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/demo.h"
#include "display/display.h"
#include "fire/fire.h"
#include "tests/support/fakes.h"
#include "tests/support/temp_folder.h"

namespace zor {
namespace {

namespace fs = std::filesystem;

std::string TextRow(const std::vector<uint16_t>& cells, int columns, int row) {
  std::string s;
  for (int c = 0; c < columns; ++c) s += static_cast<char>(cells[row * columns + c] & 0xFF);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A working directory holding (or lacking) zor.pal, and a PC to run in it.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.path();
    old_ = fs::current_path();
    fs::current_path(dir_);
    FireBuffer.fill(0);
    RandomSource = RandomState{};
  }
  void TearDown() override { fs::current_path(old_); }

  void WritePalette(const std::string& bytes) { std::ofstream(dir_ / "zor.pal", std::ios::binary) << bytes; }

  // Runs the demo to its end; returns the exit code.
  int Run(platform::Pc& pc, void (*prepare)(platform::Pc&) = nullptr) {
    if (prepare) prepare(pc);
    try {
      BeginRun(pc);
      DemoMain();
    } catch (const RunEnded& end) {
      return end.exit_code;
    }
    ADD_FAILURE() << "DemoMain returned";
    return -1;
  }

  testing::FakeHost host_;
  testing::FakeHandles handles_;
  testing::HeldClock clock_;
  testing::TempFolder folder_;
  fs::path dir_, old_;
};

std::string Report(const char* message, const char* location) {
  return std::string("\r\n") + message + " in module ZOR      at address " + location + "\r\n";
}

TEST_F(RunTest, EscEndsTheLoopAfterItsFrameWithTheClosingLines) {
  WritePalette("not a palette\r\n");
  handles_.input = "ab\x1b";
  platform::Pc pc({.host = &host_, .handles = &handles_, .clock = &clock_});
  EXPECT_EQ(Run(pc), 0);
  EXPECT_EQ(host_.blits, 3);
  EXPECT_EQ(handles_.output, "");
  EXPECT_EQ(host_.final_state.mode, platform::kModeText80);
  EXPECT_EQ(TextRow(host_.final_text, 80, 0), kCreditLine);
  EXPECT_EQ(TextRow(host_.final_text, 80, 1), "");
  EXPECT_EQ(TextRow(host_.final_text, 80, 2), kUrlLine);
  // Started in 80x25 colour text, so the closing screen stays, cursor on row 4.
  EXPECT_EQ(TextRow({pc.vga.TextMemory().begin(), pc.vga.TextMemory().begin() + 2000}, 80, 0), kCreditLine);
  EXPECT_EQ(pc.vga.CursorRow(), 3);
  EXPECT_EQ(pc.vga.CursorColumn(), 0);
  EXPECT_TRUE(host_.left);
  EXPECT_EQ(pc.files().OpenCount(), 0);
}

TEST_F(RunTest, KeysAreTakenOnePerFrameAndOnlyEscEnds) {
  WritePalette("x\r\n");
  host_.console = true;
  handles_.stdin_terminal = handles_.stdout_terminal = true;
  platform::Pc pc({.host = &host_, .handles = &handles_, .clock = &clock_});
  // An extended key, Ctrl+C, Ctrl+Break, then Esc: the Esc ends the fourth pass.
  for (platform::KeyPress key : {platform::KeyPress{0, 0x48}, platform::KeyPress{3, 0x2E},
                                 platform::kCtrlBreak, platform::KeyPress{27, 1}}) {
    pc.keyboard.Push(key);
  }
  EXPECT_EQ(Run(pc), 0);
  EXPECT_EQ(host_.blits, 4);
}

TEST_F(RunTest, PollKeyGivesEachKeyAsTheDemoReadsIt) {
  host_.console = true;
  handles_.stdin_terminal = handles_.stdout_terminal = true;
  platform::Pc pc({.host = &host_, .handles = &handles_, .clock = &clock_});
  BeginRun(pc);
  struct Case {
    const char* name;
    platform::KeyPress key;
    std::string want;
  };
  const Case cases[] = {
      {"a letter", {'a', 0x1E}, "a"},
      {"Esc", {27, 0x01}, "\x1b"},
      {"Ctrl+C", {3, 0x2E}, "\x03"},
      {"an extended key: NUL and its scan code", {0, 0x48}, std::string{'\0', 'H'}},
      {"an enhanced keyboard's grey key", {0xE0, 0x4B}, std::string{'\0', 'K'}},
      {"the character E0h itself", {0xE0, 0}, "\xE0"},
      {"Ctrl+Break: nothing", platform::kCtrlBreak, ""},
  };
  for (const Case& c : cases) {
    pc.keyboard.Push(c.key);
    EXPECT_EQ(PollKey(), c.want) << c.name;
  }
  EXPECT_EQ(PollKey(), "") << "no key";
  EXPECT_THROW(EndRun(), RunEnded);
}

TEST_F(RunTest, EndOfRedirectedInputEndsAtOnceWithoutTheClosingScreen) {
  WritePalette("x\r\n");
  handles_.input = "abc";
  platform::Pc pc({.host = &host_, .handles = &handles_, .clock = &clock_});
  EXPECT_EQ(Run(pc), 0);
  EXPECT_EQ(host_.blits, 3);
  EXPECT_EQ(host_.final_state.mode, platform::kModeGraphics);
  EXPECT_EQ(pc.vga.Mode(), platform::kModeText80);  // the start-up mode, blank
  EXPECT_EQ(pc.vga.Cell(0, 0), 0x0720);
}

TEST_F(RunTest, MissingPaletteReportsFileNotFoundOnRedirectedOutput) {
  handles_.input = "\x1b";
  platform::Pc pc({.host = &host_, .handles = &handles_, .clock = &clock_});
  EXPECT_EQ(Run(pc), kExitFatal);
  EXPECT_EQ(handles_.output, Report("File not found", "1C5A:0027"));
  EXPECT_EQ(handles_.errors, "zor: there is no zor.pal in " + fs::current_path().string() + "\n");
  EXPECT_EQ(handles_.output.find("Hit any key"), std::string::npos);
  EXPECT_EQ(host_.blits, 0);
  EXPECT_EQ(host_.waits, 0);
  EXPECT_EQ(pc.vga.Mode(), platform::kModeText80);
}

TEST_F(RunTest, FatalErrorOnTheConsoleShowsTheReportAndWaitsForAKey) {
  host_.console = true;
  handles_.stdin_terminal = handles_.stdout_terminal = handles_.stderr_terminal = true;
  host_.keys_for_prompt = {{'q', 0x10}};
  platform::Pc pc({.host = &host_, .handles = &handles_, .clock = &clock_});
  pc.keyboard.Push({'z', 0x2C});  // typed before the prompt: discarded
  EXPECT_EQ(Run(pc), kExitFatal);
  EXPECT_EQ(handles_.output, "");
  // Why, on standard error once the host has left the screen.
  EXPECT_EQ(handles_.errors, "zor: there is no zor.pal in " + fs::current_path().string() + "\n");
  EXPECT_EQ(host_.waits, 1);
  EXPECT_FALSE(pc.keyboard.HasKey());
  // The report and prompt were drawn over the graphics screen, which the
  // switch back to text then cleared.
  EXPECT_EQ(host_.final_state.mode, platform::kModeGraphics);
  EXPECT_EQ(pc.vga.Mode(), platform::kModeText80);
  EXPECT_EQ(pc.vga.Cell(0, 0), 0x0720);
}

// Without a graphics mode the run ends at once with its report: on
// standard output when that is redirected, else on the text screen, which
// the key prompt keeps.
TEST_F(RunTest, MissingGraphicsModeReportsAtOnce) {
  const std::string report = "Illegal function call in module ZOR      at address 1A37:0012";
  struct Case {
    const char* name;
    bool console;
    std::string output, row1, row3;
    int cursor_row;
  };
  const Case cases[] = {
      {"redirected", false, "\r\n" + report + "\r\n", "", "", 0},
      {"on the console", true, "", report, "Hit any key to return to system", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeHost host;
    testing::FakeHandles handles;
    host.graphics = false;
    host.console = c.console;
    handles.stdin_terminal = handles.stdout_terminal = c.console;
    host.keys_for_prompt = {{'q', 0x10}};
    platform::Pc pc({.host = &host, .handles = &handles, .clock = &clock_});
    EXPECT_EQ(Run(pc), kExitFatal);
    EXPECT_EQ(handles.output, c.output);
    EXPECT_EQ(host.blits, 0);
    EXPECT_EQ(pc.vga.Mode(), platform::kModeText80);
    std::vector<uint16_t> cells(pc.vga.TextMemory().begin(), pc.vga.TextMemory().begin() + 2000);
    EXPECT_EQ(TextRow(cells, 80, 1), c.row1);
    EXPECT_EQ(TextRow(cells, 80, 3), c.row3);
    EXPECT_EQ(pc.vga.CursorRow(), c.cursor_row);
  }
}

// The display goes back to its start-up mode only when mode, colour,
// columns or rows differ; page and cursor shape always go back.
TEST_F(RunTest, EndRunPutsBackTheStartUpDisplay) {
  struct Case {
    const char* name;
    void (*prepare)(platform::Pc&);
    platform::DisplayState expected;
    bool closing_lines_stay;
  };
  const Case cases[] = {
      {"80x25", [](platform::Pc&) {}, {}, true},
      {"80x25, page 1, block cursor",
       [](platform::Pc& pc) {
         pc.vga.SetPage(1);
         pc.vga.SetCursorShape(0x000F);
       },
       {platform::kModeText80, true, 80, 25, 1, 0x000F},
       true},
      {"40x25",
       [](platform::Pc& pc) { pc.vga.SetMode(platform::kModeText40); },
       {platform::kModeText40, true, 40, 25, 0, 0x0607},
       false},
      {"80x43",
       [](platform::Pc& pc) { pc.vga.SetTextRows(43); },
       {platform::kModeText80, true, 80, 43, 0, 0x0607},
       false},
      {"80x50",
       [](platform::Pc& pc) { pc.vga.SetTextRows(50); },
       {platform::kModeText80, true, 80, 50, 0, 0x0607},
       false},
      {"mono",
       [](platform::Pc& pc) { pc.vga.SetMode(platform::kModeMono80); },
       {platform::kModeMono80, false, 80, 25, 0, 0x0B0C},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WritePalette("x\r\n");
    testing::FakeHandles handles;
    handles.input = "\x1b";
    FireBuffer.fill(0);
    platform::Pc pc({.host = &host_, .handles = &handles, .clock = &clock_});
    EXPECT_EQ(Run(pc, c.prepare), 0);
    EXPECT_EQ(pc.vga.State(), c.expected);
    std::vector<uint16_t> cells(pc.vga.TextMemory().begin(),
                                pc.vga.TextMemory().begin() + pc.vga.Columns() * pc.vga.Rows());
    EXPECT_EQ(TextRow(cells, pc.vga.Columns(), 0), c.closing_lines_stay ? kCreditLine : "");
  }
}

TEST_F(RunTest, BlitAndCaptureRefuseWhatLeavesTheScreen) {
  platform::Pc pc({.host = &host_, .handles = &handles_, .clock = &clock_});
  BeginRun(pc);
  EnterGraphicsMode();
  std::array<uint8_t, 16004> block{};
  CaptureImage(319, 48, 0, 0, block);  // corners in either order
  EXPECT_EQ(block[0] | block[1] << 8, 2560);
  EXPECT_EQ(block[2] | block[3] << 8, 49);
  BlitImage(0, 151, block);  // rows 151..199: fits
  try {
    BlitImage(0, 152, block);
    ADD_FAILURE() << "the blit at row 152 was drawn";
  } catch (const RunEnded&) {
  }
  EXPECT_EQ(handles_.output, Report("Illegal function call", "1A37:0158"));
}

TEST_F(RunTest, CaptureIntoATooSmallBlockLeavesItUnchanged) {
  platform::Pc pc({.host = &host_, .handles = &handles_, .clock = &clock_});
  BeginRun(pc);
  EnterGraphicsMode();
  std::array<uint8_t, 15683> block;
  block.fill(0xAA);
  EXPECT_THROW(CaptureImage(0, 0, 319, 48, block), RunEnded);
  EXPECT_EQ(block[0], 0xAA);
  EXPECT_EQ(handles_.output, Report("Illegal function call", "1A37:00C4"));
}

// PrintLine on the last rows of the text area: rows 1-24 scroll up when the
// line ends on row 24, and row 25, the key line, is never written or moved.
TEST_F(RunTest, PrintLineScrollsTheTextAreaFromItsLastRow) {
  struct Case {
    const char* name;
    int row, column;  // the cursor before the call, from 0
    std::string text;
    std::vector<std::pair<int, std::string>> rows;  // rows from 0 as they must read after
    int cursor_row;
  };
  const std::string full(80, 'f');
  // Rows 0-21 read "row N", row 22 is blank, row 23 blank or "     tail".
  const Case cases[] = {
      {"a line on the row above the last: no scroll", 22, 0, "x", {{21, "row 21"}, {22, "x"}, {23, ""}}, 23},
      {"a line on the last row scrolls once",
       23,
       0,
       "x",
       {{0, "row 1"}, {20, "row 21"}, {21, ""}, {22, "x"}, {23, ""}},
       23},
      {"a line past the last column scrolls twice",
       23,
       0,
       full + "y",
       {{0, "row 2"}, {19, "row 21"}, {20, ""}, {21, full}, {22, "y"}, {23, ""}},
       23},
      {"too long for the rest of the last row: it starts on the next",
       23,
       75,
       "0123456789",
       {{0, "row 2"}, {19, "row 21"}, {20, ""}, {21, "     tail"}, {22, "0123456789"}, {23, ""}},
       23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Pc pc({.host = &host_, .handles = &handles_, .clock = &clock_});
    BeginRun(pc);
    EnterTextMode();
    ClearScreen();
    const auto write = [&](int row, int column, const std::string& text) {
      for (std::size_t i = 0; i < text.size(); ++i)
        pc.vga.WriteCell(row, column + static_cast<int>(i), static_cast<uint8_t>(text[i]), 0x07);
    };
    for (int row = 0; row < 22; ++row) write(row, 0, "row " + std::to_string(row));
    write(23, 0, c.column > 0 ? "     tail" : "");
    write(24, 0, "key line");
    pc.vga.SetCursor(c.row, c.column);
    PrintLine(c.text);
    std::vector<uint16_t> cells(pc.vga.TextMemory().begin(), pc.vga.TextMemory().begin() + 2000);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(TextRow(cells, 80, row), text) << "row " << row;
    EXPECT_EQ(TextRow(cells, 80, 24), "key line");
    EXPECT_EQ(pc.vga.CursorRow(), c.cursor_row);
    EXPECT_EQ(pc.vga.CursorColumn(), 0);
  }
}

TEST_F(RunTest, TimeOfDayRoundsHundredthsToSinglePrecision) {
  platform::Pc pc({.host = &host_, .handles = &handles_, .clock = &clock_});
  BeginRun(pc);
  struct Case {
    platform::ClockReading t;
    float seconds;
  };
  for (Case c : {Case{{1, 0, 0, 0}, 3600.0f}, Case{{23, 59, 59, 99}, 86399.99f}, Case{{0, 0, 0, 1}, 0.01f}}) {
    clock_.reading = c.t;
    EXPECT_EQ(TimeOfDay(), c.seconds);
  }
  EXPECT_THROW(EndRun(), RunEnded);
}

// Outside a run (before BeginRun, after its end) there is no PC to reach:
// the program says so and stops, rather than following a null pointer.
TEST(RunDeathTest, ThePcOutsideARunSaysSo) { EXPECT_DEATH(ThePc(), "ThePc\\(\\) called outside a run"); }

}  // namespace
}  // namespace zor
