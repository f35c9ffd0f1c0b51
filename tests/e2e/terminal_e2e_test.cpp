// Whole runs of build/zor in real terminal sessions: under tmux, and on a
// pseudo-terminal that the test plays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "app/demo.h"
#include "host/terminal/keys.h"
#include "host/terminal/painter.h"
#include "platform/keyboard.h"
#include "platform/vga.h"
#include "tests/e2e/apng_frames.h"
#include "tests/e2e/fire_frames.h"
#include "tests/e2e/gif_frames.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/process.h"
#include "tests/e2e/pty.h"
#include "tests/e2e/terminal_capture.h"
#include "tests/e2e/tmux.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using host::PictureRect;
using testing::Capture;
using testing::FieryCells;
using testing::PaletteOf;
using testing::ParseCapture;
using testing::ProcessState;
using testing::ReadFile;
using testing::ShownCell;
using testing::WaitFor;

// ---------------------------------------------------------------- real terminal sessions

// One tmux server of its own with one pane that runs build/zor through a
// shell script: `stty -g` before and after, the exit status, then a file
// that says it is over, and the pane stays as the run left it.
class TerminalSession : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    name_ = "zor-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    dir_ = fs::temp_directory_path() / name_;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(fs::path(ZOR_DATA) / "zor.pal", dir_ / "zor.pal");
    tmux_ = std::make_unique<testing::TmuxServer>(dir_);
  }

  void TearDown() override {
    tmux_.reset();
    fs::remove_all(dir_);
  }

  // Starts the session: a pane of `columns` x `rows` with these variables
  // set for the demo ("NAME=value"; "NAME=" unsets).
  // With `feeder`, a shell command, standard input is a pipe from it; with
  // `input_file`, that file.
  void Start(int columns, int rows, const std::vector<std::string>& env, const std::string& feeder = "",
             const std::string& input_file = "") {
    std::ofstream script(dir_ / "run.sh");
    script << "cd '" << dir_.string() << "'\n"
           << "echo " << kMarker << "\n"
           << "stty -g > before\n"
           << "unset ZOR_RECORD COLORTERM LC_ALL LC_CTYPE\n"
           << "export LANG=C.UTF-8\n"
           << "export ZOR_VIDEO=terminal\n";
    for (const std::string& e : env) {
      std::size_t eq = e.find('=');
      if (eq + 1 == e.size()) {
        script << "unset " << e.substr(0, eq) << "\n";
      } else {
        script << "export " << e.substr(0, eq) << "='" << e.substr(eq + 1) << "'\n";
      }
    }
    script << setup_ << "\n";
    // A job shell that sees its job end by Ctrl+C would end its script
    // too, unless it traps the signal (its jobs still get the default).
    if (job_control_) script << "set -m\ntrap : INT\n";
    script << (feeder.empty() ? "" : feeder + " | ") << "sh -c 'echo $$ > pid; exec \"$@\"' zor "
           << run_under_ << " '" << ZOR_BINARY << "'" << (input_file.empty() ? "" : " < " + input_file)
           << "\n"
           << "echo $? > status\n";
    if (job_control_) {
      // A stopped run waits for the test's word, then goes on in the
      // foreground, as fg at a prompt does.
      // On the word "bg" it goes on in the background first.
      script << "while jobs %1 > /dev/null 2>&1; do\n"
             << "  touch stopped; while [ ! -e go ] && [ ! -e bg ]; do sleep 0.05; done; rm -f stopped\n"
             << "  if [ -e bg ]; then rm -f bg; bg %1 > /dev/null\n"
             << "    until jobs %1 > jobs 2>&1; grep -q Stopped jobs; do sleep 0.05; done\n"
             << "    touch in_background; continue\n"
             << "  fi\n"
             << "  rm -f go; fg %1 > /dev/null; echo $? > status\n"
             << "done\n";
    }
    script << "stty -g > after\n"
           << "touch done\n"
           << "exec sleep 1000\n";
    script.close();
    // tmux may hand its panes SIGTTIN and SIGTTOU ignored; a job shell
    // passes that on, so they are put back to their defaults first.
    const std::string failed = tmux_->Start(
        columns, rows, (job_control_ ? "env --default-signal bash " : "sh ") + (dir_ / "run.sh").string(),
        record_output_);
    ASSERT_EQ(failed, "");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "pid") && !ReadFile(dir_ / "pid").empty(); }))
        << "tmux's pane never started the run";
  }

  std::string Tmux(std::vector<std::string> args) { return tmux_->Out(std::move(args)); }
  std::string Pane(bool escapes) { return tmux_->Text(escapes, !escapes); }
  // For a failure's message: what tmux's pane shows.
  std::string PaneSays() { return "tmux's pane shows:\n" + Pane(false); }
  std::vector<std::string> PaneLines() { return tmux_->Lines(true); }
  std::string Display(const std::string& format) { return tmux_->Display(format); }

  // The pane's terminal settings as `stty -g` gives them.
  std::string PaneSettings() {
    return testing::RunProgram({"stty", "-g", "-F", Display("#{pane_tty}")}, {}, "/", "").out;
  }
  bool Over() const { return fs::exists(dir_ / "done"); }
  bool WaitOver() {
    return WaitFor([&] { return Over(); });
  }
  // The pane changes `times` times more: the run has drawn that many more
  // frames, and so has read the keys and signals sent before.
  bool PaneChanges(int times) {
    std::string last = Pane(true);
    int changes = 0;
    return WaitFor([&] {
      std::string now = Pane(true);
      if (now != last) {
        ++changes;
        last = std::move(now);
      }
      return changes >= times;
    });
  }
  int DemoPid() { return std::atoi(ReadFile(dir_ / "pid").c_str()); }
  std::string Status() {
    std::string s = ReadFile(dir_ / "status");
    return s.substr(0, s.find('\n'));
  }

  // The terminal as the shell had it: settings, main screen, cursor shown.
  // Esc ends the run, and the program exits 0.
  void EndWithEscape() {
    Tmux({"send-keys", "Escape"});
    ASSERT_TRUE(WaitOver()) << PaneSays();
    EXPECT_EQ(Status(), "0");
  }

  // After a stop, the run has the terminal again: the raw settings it had,
  // the alternate screen and no cursor.
  void ExpectTerminalTakenBack(const std::string& raw) {
    EXPECT_TRUE(WaitFor([&] { return PaneSettings() == raw; })) << "raw input again";
    EXPECT_TRUE(WaitFor([&] { return Display("#{alternate_on} #{cursor_flag}") == "1 0"; }));
  }

  // The closing lines on the main screen below what the shell showed (its
  // marker first), the cursor on the line after them; the row of the first.
  int ExpectClosingLinesBelowTheShells() {
    const std::vector<std::string> lines = PaneLines();
    const auto credit = std::find(lines.begin(), lines.end(), kCreditLine);
    EXPECT_FALSE(lines.empty() || lines[0] != kMarker) << PaneSays();
    EXPECT_TRUE(credit != lines.end() && lines.end() - credit >= 3) << PaneSays();
    if (credit == lines.end() || lines.end() - credit < 3) return -1;
    EXPECT_EQ(credit[1], "");
    EXPECT_EQ(credit[2], kUrlLine);
    const int row = static_cast<int>(credit - lines.begin());
    EXPECT_EQ(Display("#{cursor_y} #{cursor_x}"), std::to_string(row + 3) + " 0")
        << "the shell's prompt comes below them";
    return row;
  }

  void ExpectTerminalPutBack() {
    EXPECT_EQ(ReadFile(dir_ / "after"), ReadFile(dir_ / "before")) << "stty -g after the run";
    EXPECT_FALSE(ReadFile(dir_ / "before").empty());
    EXPECT_EQ(Display("#{alternate_on} #{cursor_flag}"), "0 1") << "main screen, cursor shown";
  }

  bool WaitForFire(int columns, int rows, Capture* capture = nullptr) {
    PictureRect rect = host::FitPicture(columns, rows);
    return WaitFor([&] {
      Capture c = ParseCapture(Pane(true), PaletteOf(ReadFile(dir_ / "sent")));
      int band_top = rect.y + rect.height * 3 / 4;
      bool fire = FieryCells(c, band_top, rect.y + rect.height - 1) > rect.width;
      if (capture) *capture = c;
      return fire;
    });
  }

  static constexpr char kMarker[] = "zor-test-shell-was-here";
  // Set before Start: the demo runs as a job of a shell with job control,
  // in a process group of its own, so that it can be stopped.
  bool job_control_ = false;
  // Set before Start: a shell line run just before the demo.
  std::string setup_;
  // Set before Start: a command the demo is run under (its words, each
  // quoted for the shell), such as the clock holder.
  std::string run_under_;
  // Set before Start: every byte the pane is sent goes to the file "sent"
  // (the palette colours it was given, for reading its colours).
  bool record_output_ = true;
  std::string name_;
  fs::path dir_;
  std::unique_ptr<testing::TmuxServer> tmux_;
};

struct DepthCase {
  const char* name;
  std::vector<std::string> env;
  bool rgb, indexed256;
  friend void PrintTo(const DepthCase& c, std::ostream* out) { *out << c.name; }
};

class TerminalDepth : public TerminalSession, public ::testing::WithParamInterface<DepthCase> {};

// The whole run: fire in the bottom band in the terminal's colours, keys
// other than Esc without effect (the signal keys are the terminal's: see
// TerminalSignal), then the closing lines on the main screen.
TEST_P(TerminalDepth, FireUntilEscThenTheClosingLines) {
  ZOR_REQUIRE_TOOLS("tmux");
  const DepthCase& depth = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, depth.env));
  Capture fire;
  ASSERT_TRUE(WaitForFire(160, 50, &fire)) << Pane(true);
  EXPECT_EQ(fire.rgb, depth.rgb);
  EXPECT_EQ(fire.indexed256, depth.indexed256);
  EXPECT_EQ(FieryCells(fire, 0, 30), 0) << "flames only in the bottom band";
  EXPECT_EQ(Display("#{alternate_on} #{cursor_flag}"), "1 0") << "alternate screen, cursor hidden";

  std::string before_keys = Pane(true);
  Tmux({"send-keys", "Up"});
  Tmux({"send-keys", "F5"});
  EXPECT_TRUE(WaitFor([&] { return Pane(true) != before_keys; })) << "the fire goes on";
  EXPECT_TRUE(PaneChanges(3)) << "the fire goes on after the keys";
  EXPECT_FALSE(Over()) << "a key other than Esc ended the run";
  ASSERT_TRUE(WaitForFire(160, 50)) << "no fire: " << PaneSays();

  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  EXPECT_EQ(ExpectClosingLinesBelowTheShells(), 1) << "on the line after the shell's";
  ExpectTerminalPutBack();
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalDepth,
    ::testing::Values(DepthCase{"truecolor", {"TERM=tmux-256color", "COLORTERM=truecolor"}, true, true},
                      DepthCase{"xterm256", {"TERM=tmux-256color"}, false, true},
                      DepthCase{"ansi16", {"TERM=screen"}, false, false}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

// Ctrl+F11 and Ctrl+F12 as the terminal sends them step the PC's speed,
// which the title shows; they never end the run, and the terminal gets its
// own title back at the end.
TEST_F(TerminalSession, SpeedKeysStepTheSpeedInTheTitle) {
  ZOR_REQUIRE_TOOLS("tmux");
  setup_ = "printf '\\033]2;the shell title\\007'";
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {"COLORTERM=truecolor"}));
  ASSERT_TRUE(WaitForFire(160, 50)) << Pane(true);
  EXPECT_TRUE(WaitFor([&] { return Display("#{pane_title}") == "zor \u2013 70 frames/s \u2013 Esc ends"; }))
      << Display("#{pane_title}");
  const struct {
    std::vector<std::string> keys;
    const char* title;
  } steps[] = {
      {{"C-F12"}, "zor \u2013 140 frames/s \u2013 Esc ends"},
      {{"C-F11", "C-F11", "C-F11"}, "zor \u2013 20 frames/s \u2013 Esc ends"},
  };
  for (const auto& step : steps) {
    for (const std::string& key : step.keys) Tmux({"send-keys", key});
    EXPECT_TRUE(WaitFor([&] { return Display("#{pane_title}") == step.title; }))
        << "\"" << Display("#{pane_title}") << "\", not \"" << step.title << "\"";
  }
  EXPECT_FALSE(Over()) << "a speed key ended the run";
  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  ExpectClosingLinesBelowTheShells();
  EXPECT_EQ(Display("#{pane_title}"), "the shell title");
  ExpectTerminalPutBack();
}

// Ctrl+F10, the pause key terminals send, holds the PC: the title says so
// and the pane stays as it is; Ctrl+F10 again and the fire goes on.
TEST_F(TerminalSession, PauseKeyHoldsTheFireUntilPressedAgain) {
  ZOR_REQUIRE_TOOLS("tmux");
  ASSERT_NO_FATAL_FAILURE(Start(120, 40, {"COLORTERM=truecolor"}));
  ASSERT_TRUE(WaitForFire(120, 40)) << Pane(true);
  Tmux({"send-keys", "C-F10"});
  ASSERT_TRUE(WaitFor([&] { return Display("#{pane_title}") == "zor \u2013 paused \u2013 Esc ends"; }))
      << Display("#{pane_title}");
  // The frame under way as the key came may still be on its way to the
  // pane: the picture held is the one that has stood for half a second.
  std::string held = Pane(true);
  auto still_since = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] {
    const auto now = std::chrono::steady_clock::now();
    if (std::string next = Pane(true); next != held) {
      held = std::move(next);
      still_since = now;
    }
    return now - still_since >= std::chrono::milliseconds(500);
  })) << "the pane never stood still after Ctrl+F10";
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until)
    ASSERT_TRUE(Pane(true) == held) << "the fire moved while paused";
  Tmux({"send-keys", "C-F10"});
  EXPECT_TRUE(WaitFor([&] { return Pane(true) != held; })) << "the fire did not go on after Ctrl+F10";
  EXPECT_TRUE(WaitFor([&] { return Display("#{pane_title}") == "zor \u2013 70 frames/s \u2013 Esc ends"; }))
      << Display("#{pane_title}");
  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  ExpectClosingLinesBelowTheShells();
}

// At one frame in 100 s the PC is waiting when the keys come: Ctrl+F12 up
// to 70 frames a second acts at once, on that wait, and the Esc after it
// reaches the demo at its next key poll, a frame later, not 100 s later.
TEST_F(TerminalSession, SpeedKeysActOnTheWaitUnderway) {
  ZOR_REQUIRE_TOOLS("tmux");
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {"COLORTERM=truecolor", "ZOR_FPS=0.01"}));
  ASSERT_TRUE(WaitFor([&] { return Display("#{pane_title}") == "zor \u2013 0.01 frames/s \u2013 Esc ends"; }))
      << Display("#{pane_title}");
  for (int step = 0; step < 7; ++step) Tmux({"send-keys", "C-F12"});
  Tmux({"send-keys", "Escape"});
  // A frame at 70 frames a second, with room for a busy machine.
  EXPECT_TRUE(WaitFor([&] { return Over(); }, std::chrono::seconds(30))) << Display("#{pane_title}");
  EXPECT_EQ(Status(), "0");
  ExpectClosingLinesBelowTheShells();
}

TEST_F(TerminalSession, RedrawsAtTheNewSize) {
  ZOR_REQUIRE_TOOLS("tmux");
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}));
  ASSERT_TRUE(WaitForFire(160, 50)) << "no fire: " << PaneSays();
  Tmux({"resize-window", "-x", "100", "-y", "30"});
  PictureRect rect = host::FitPicture(100, 30);
  EXPECT_TRUE(WaitFor([&] {
    Capture c = ParseCapture(Pane(true), PaletteOf(ReadFile(dir_ / "sent")));
    return c.rows.size() == 30 && FieryCells(c, 24, 29, rect.x, rect.x + rect.width - 1) > 60 &&
           FieryCells(c, 0, 29, rect.x + rect.width, 99) == 0 && FieryCells(c, 0, 20) == 0;
  })) << Pane(true);
  Tmux({"send-keys", "Escape"});
  ASSERT_TRUE(WaitOver());
  ExpectTerminalPutBack();
}

// Keys from redirected standard input: the terminal shows the run all the
// same, and the end leaves the closing lines and the terminal as it was.
TEST_F(TerminalSession, ShowsARunWithKeysFromStandardInput) {
  ZOR_REQUIRE_TOOLS("tmux");
  // Keys as fast as the run takes them, flat out, until the test says stop, then Esc.
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {"ZOR_FPS=max"},
                                "{ while [ ! -e stop ]; do head -c 4096 /dev/zero; done; printf '\\033'; }"));
  EXPECT_TRUE(WaitForFire(160, 50)) << Pane(true);
  EXPECT_FALSE(Over());
  std::ofstream(dir_ / "stop");
  ASSERT_TRUE(WaitFor([&] { return Over(); }, std::chrono::seconds(60))) << PaneSays();
  EXPECT_EQ(Status(), "0");
  EXPECT_EQ(ExpectClosingLinesBelowTheShells(), 1);
  ExpectTerminalPutBack();
}

// Started with /dev/null as its input, as a menu or a service would start
// it, the demo takes its keys from the terminal and runs until Esc.
TEST_F(TerminalSession, InputFromDevNullLeavesTheKeyboardInCharge) {
  ZOR_REQUIRE_TOOLS("tmux");
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}, "", "/dev/null"));
  EXPECT_TRUE(WaitForFire(160, 50)) << Pane(true);
  EXPECT_TRUE(PaneChanges(3)) << "the fire goes on";
  EXPECT_FALSE(Over()) << "the end of /dev/null ended the run";
  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  ExpectClosingLinesBelowTheShells();
  ExpectTerminalPutBack();
}

struct SignalCase {
  const char* name;
  int signal;
  // The tmux name of the key that sends it from the terminal (the run is
  // then a job of its own, as a shell starts it); null: sent with kill.
  const char* key = nullptr;
  friend void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }
};

std::string SignalCaseName(const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; }

class TerminalSignal : public TerminalSession, public ::testing::WithParamInterface<SignalCase> {};

// Ended by a signal mid-run: the terminal is put back and the process ends
// as the signal ends it. (SIGPIPE is ignored while the demo runs.) The
// signal keys of the terminal end it as the signals do.
TEST_P(TerminalSignal, PutsTheTerminalBackAndEndsByTheSignal) {
  ZOR_REQUIRE_TOOLS("tmux");
  const SignalCase& c = GetParam();
  job_control_ = c.key != nullptr;
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}));
  ASSERT_TRUE(WaitForFire(160, 50)) << "no fire: " << PaneSays();
  if (c.key) {
    Tmux({"send-keys", c.key});
  } else {
    ASSERT_EQ(kill(DemoPid(), c.signal), 0);
  }
  ASSERT_TRUE(WaitOver()) << PaneSays();
  EXPECT_EQ(Status(), std::to_string(128 + c.signal));
  ExpectTerminalPutBack();
  EXPECT_NE(Pane(false).find(kMarker), std::string::npos) << "the shell's screen is back";
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalSignal,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGHUP", SIGHUP},
                                           SignalCase{"SIGINT", SIGINT}, SignalCase{"CtrlC", SIGINT, "C-c"},
                                           SignalCase{"SIGQUIT", SIGQUIT},
                                           SignalCase{"CtrlBackslash", SIGQUIT, "C-\\"},
                                           SignalCase{"SIGSEGV", SIGSEGV}, SignalCase{"SIGABRT", SIGABRT},
                                           SignalCase{"SIGSYS", SIGSYS}, SignalCase{"SIGUSR1", SIGUSR1},
                                           SignalCase{"SIGUSR2", SIGUSR2}, SignalCase{"SIGALRM", SIGALRM},
                                           SignalCase{"SIGVTALRM", SIGVTALRM}, SignalCase{"SIGPROF", SIGPROF},
                                           SignalCase{"SIGXCPU", SIGXCPU}, SignalCase{"SIGXFSZ", SIGXFSZ},
                                           SignalCase{"SIGPOLL", SIGPOLL}, SignalCase{"SIGPWR", SIGPWR},
                                           SignalCase{"SIGSTKFLT", SIGSTKFLT},
                                           SignalCase{"SIGRTMIN", SIGRTMIN},
                                           SignalCase{"SIGRTMAX", SIGRTMAX}),
                         SignalCaseName);

// With the clock held at one o'clock and 299 keys and Esc on standard
// input, a recording in the terminal at 70 frames a second holds every
// fire step in order, each shown for 1/70 s, then the closing screen.
TEST_F(TerminalSession, AnApngRecordingHoldsEveryStepAtSeventyASecond) {
  ZOR_REQUIRE_TOOLS("tmux");
  std::ofstream(dir_ / "keys") << std::string(299, 'a') << '\x1b';
  run_under_ = "faketime -f '2026-01-01 01:00:00'";
  ASSERT_NO_FATAL_FAILURE(Start(
      160, 50,
      {"COLORTERM=truecolor", "ZOR_FPS=70", "ZOR_RECORD=t.png", "TZ=UTC", "FAKETIME_DONT_FAKE_MONOTONIC=1"},
      "", "keys"));
  ASSERT_TRUE(WaitFor([&] { return Over(); }, std::chrono::seconds(120))) << PaneSays();
  EXPECT_EQ(Status(), "0");
  std::string error;
  const testing::Apng apng = testing::ReadApng((dir_ / "t.png").string(), &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(apng.frames.size(), 301u);
  std::stringstream pal;
  pal << std::ifstream(dir_ / "zor.pal", std::ios::binary).rdbuf();
  const std::vector<std::array<uint8_t, 3>> colours = testing::ColoursOf(pal.str());
  reference::Fire fire;
  fire.Seed(testing::SeedOfOneOClock());
  for (int n = 0; n < 300; ++n) {
    fire.Step();
    const testing::ApngFrame& f = apng.frames[static_cast<std::size_t>(n)];
    ASSERT_NO_FATAL_FAILURE(testing::ExpectFireColours(f, fire, colours, n));
    ASSERT_EQ(f.delay_num * 70, f.delay_den) << "frame " << n << ": " << f.delay_num << "/" << f.delay_den;
  }
}

struct EndCase {
  const char* name;
  bool close_pane;  // else kill -TERM
};

class TerminalRecordingEnd : public TerminalSession, public ::testing::WithParamInterface<EndCase> {};

// Whether the palette the terminal was sent is its own again: a reset
// (OSC 104) after the last palette colour set (OSC 4).
bool PaletteReset(const std::string& sent) {
  const std::size_t last_set = sent.rfind("\x1b]4;");
  return last_set != std::string::npos && sent.find("\x1b]104\x1b\\", last_set) != std::string::npos;
}

struct PaletteEndCase {
  const char* name;
  const char* key;  // the key that ends the run; null: stopped first, then Esc
  int status;
  friend void PrintTo(const PaletteEndCase& c, std::ostream* out) { *out << c.name; }
};

class TerminalPalette : public TerminalSession, public ::testing::WithParamInterface<PaletteEndCase> {};

// A 24-bit terminal that keeps palette colours gets the fire in the PC's
// palette; however the run ends, or while it is stopped, the terminal has
// its own palette back, and going on sets it again.
TEST_P(TerminalPalette, PutsTheTerminalsPaletteBack) {
  ZOR_REQUIRE_TOOLS("tmux");
  const PaletteEndCase& c = GetParam();
  job_control_ = true;
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {"COLORTERM=truecolor"}));
  ASSERT_TRUE(WaitForFire(160, 50)) << Pane(true);
  const std::string sent = ReadFile(dir_ / "sent");
  const std::size_t palette_at = sent.find("\x1b]4;0;rgb:");
  ASSERT_NE(palette_at, std::string::npos) << "the palette set";
  EXPECT_EQ(sent.find("38;2;", palette_at), std::string::npos) << "no 24-bit colours in the picture";
  if (c.key == nullptr) {
    ASSERT_EQ(kill(DemoPid(), SIGTSTP), 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "stopped"); })) << PaneSays();
    EXPECT_TRUE(WaitFor([&] { return PaletteReset(ReadFile(dir_ / "sent")); })) << "reset while stopped";
    const std::size_t stopped_at = ReadFile(dir_ / "sent").size();
    std::ofstream(dir_ / "go");
    EXPECT_TRUE(WaitFor([&] {
      return ReadFile(dir_ / "sent").find("\x1b]4;0;rgb:", stopped_at) != std::string::npos;
    })) << "set again on going on";
    ASSERT_TRUE(WaitForFire(160, 50)) << Pane(true);
  }
  Tmux({"send-keys", c.key ? c.key : "Escape"});
  ASSERT_TRUE(WaitOver()) << PaneSays();
  EXPECT_EQ(Status(), std::to_string(c.status));
  ExpectTerminalPutBack();
  EXPECT_TRUE(WaitFor([&] { return PaletteReset(ReadFile(dir_ / "sent")); })) << "reset at the end";
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalPalette,
                         ::testing::Values(PaletteEndCase{"Esc", "Escape", 0},
                                           PaletteEndCase{"CtrlC", "C-c", 128 + SIGINT},
                                           PaletteEndCase{"Stopped", nullptr, 0}),
                         [](const ::testing::TestParamInfo<PaletteEndCase>& info) {
                           return std::string(info.param.name);
                         });

// Killed or with its terminal closed during a recording: the file is
// complete and in place, with nothing left beside it.
TEST_P(TerminalRecordingEnd, CompletesTheRecording) {
  ZOR_REQUIRE_TOOLS("tmux");
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {"ZOR_RECORD=run.gif"}));
  ASSERT_TRUE(WaitForFire(160, 50)) << "no fire: " << PaneSays();
  const int pid = DemoPid();
  if (GetParam().close_pane) {
    tmux_->Stop();
    EXPECT_TRUE(WaitFor([&] { return ProcessState(pid) == 0 || ProcessState(pid) == 'Z'; }));
  } else {
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(WaitOver()) << PaneSays();
    EXPECT_EQ(Status(), std::to_string(128 + SIGTERM));
  }
  std::string error;
  std::vector<testing::GifFrame> frames = testing::ReadGif((dir_ / "run.gif").string(), &error);
  EXPECT_EQ(error, "");
  EXPECT_GE(frames.size(), 2u);
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find(".run.gif"), std::string::npos) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalRecordingEnd,
                         ::testing::Values(EndCase{"Killed", false}, EndCase{"TerminalClosed", true}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

class TerminalStop : public TerminalSession, public ::testing::WithParamInterface<SignalCase> {};

// Stopped mid-run: the shell's screen, its settings and the cursor are back
// while it is stopped; going on takes the terminal again (raw input, the
// alternate screen, no cursor), draws the whole picture anew, and Esc still
// ends the run as usual.
TEST_P(TerminalStop, PutsTheTerminalBackUntilItGoesOn) {
  ZOR_REQUIRE_TOOLS("tmux");
  job_control_ = true;
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}));
  ASSERT_TRUE(WaitForFire(160, 50)) << "no fire: " << PaneSays();
  // The sky above the flames never changes.
  auto sky = [&] {
    std::vector<std::string> lines;
    std::stringstream pane(Pane(true));
    for (std::string line; lines.size() < 30 && std::getline(pane, line);) lines.push_back(line);
    return lines;
  };
  const std::vector<std::string> sky_before = sky();
  ASSERT_EQ(sky_before.size(), 30u);
  const int pid = DemoPid();
  const std::string raw = PaneSettings();
  EXPECT_NE(raw, ReadFile(dir_ / "before"));

  if (GetParam().key) {
    Tmux({"send-keys", GetParam().key});
  } else {
    ASSERT_EQ(kill(pid, GetParam().signal), 0);
  }
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "stopped"); })) << PaneSays();
  EXPECT_EQ(ProcessState(pid), 'T');
  EXPECT_EQ(PaneSettings(), ReadFile(dir_ / "before")) << "the shell's settings while stopped";
  EXPECT_EQ(Display("#{alternate_on} #{cursor_flag}"), "0 1") << "main screen, cursor shown";
  EXPECT_NE(Pane(false).find(kMarker), std::string::npos) << "the shell's screen while stopped";

  std::ofstream(dir_ / "go");
  ExpectTerminalTakenBack(raw);
  // Drawn again whole: the sky as it was before the stop.
  EXPECT_TRUE(WaitFor([&] { return sky() == sky_before; })) << Pane(true);
  EXPECT_TRUE(WaitForFire(160, 50)) << "no fire: " << PaneSays();
  EXPECT_FALSE(Over());

  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  ExpectClosingLinesBelowTheShells();
  ExpectTerminalPutBack();
}

// Sent on in the background, the run does not draw over the shell: it
// stops again, the terminal still the shell's, until brought to the
// foreground, where it takes the terminal and goes on.
TEST_F(TerminalSession, GoingOnInTheBackgroundStopsAgainUntilForeground) {
  ZOR_REQUIRE_TOOLS("tmux");
  job_control_ = true;
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}));
  ASSERT_TRUE(WaitForFire(160, 50)) << "no fire: " << PaneSays();
  const int pid = DemoPid();
  const std::string raw = PaneSettings();
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "stopped"); })) << PaneSays();

  // The shell marks the job running as it sends it on, and sees it stopped
  // again (the script waits for that).
  std::ofstream(dir_ / "bg");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "in_background"); })) << "never stopped again";
  EXPECT_NE(ReadFile(dir_ / "jobs").find("Stopped"), std::string::npos) << ReadFile(dir_ / "jobs");
  EXPECT_EQ(ProcessState(pid), 'T');
  EXPECT_EQ(PaneSettings(), ReadFile(dir_ / "before"));
  EXPECT_EQ(Display("#{alternate_on} #{cursor_flag}"), "0 1");

  std::ofstream(dir_ / "go");
  ExpectTerminalTakenBack(raw);
  EXPECT_TRUE(WaitForFire(160, 50)) << "no fire: " << PaneSays();
  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  ExpectTerminalPutBack();
}

// Stopped while the report waits for a key: the report and the prompt are
// drawn again when it goes on, and a key still ends the run.
TEST_F(TerminalSession, StoppedAtTheKeyPromptShowsItAgain) {
  ZOR_REQUIRE_TOOLS("tmux");
  fs::remove(dir_ / "zor.pal");
  job_control_ = true;
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}));
  auto prompt_shown = [&] {
    return Pane(false).find("Hit any key to return to system") != std::string::npos;
  };
  ASSERT_TRUE(WaitFor(prompt_shown)) << PaneSays();
  ASSERT_EQ(kill(DemoPid(), SIGTSTP), 0);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "stopped"); })) << PaneSays();
  EXPECT_EQ(Display("#{alternate_on} #{cursor_flag}"), "0 1");
  std::ofstream(dir_ / "go");
  EXPECT_TRUE(WaitFor([&] { return Display("#{alternate_on}") == "1" && prompt_shown(); })) << PaneSays();
  EXPECT_NE(Pane(false).find("File not found in module ZOR"), std::string::npos) << PaneSays();
  Tmux({"send-keys", "x"});
  ASSERT_TRUE(WaitOver()) << PaneSays();
  EXPECT_EQ(Status(), "1") << "a fatal report";
  ExpectTerminalPutBack();
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalStop,
                         ::testing::Values(SignalCase{"SIGTSTP", SIGTSTP},
                                           SignalCase{"CtrlZ", SIGTSTP, "C-z"},
                                           SignalCase{"SIGTTIN", SIGTTIN}, SignalCase{"SIGTTOU", SIGTTOU}),
                         SignalCaseName);

// The largest size a terminal can report: the run draws its bounded grid
// (none of it in the pane's corner that tmux shows), stays small, and ends
// as usual.
TEST_F(TerminalSession, LargestTerminalSizeRunsInBoundedMemory) {
  ZOR_REQUIRE_TOOLS("tmux");
  setup_ = "stty cols 65535 rows 65535";
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}));
  const int pid = DemoPid();
  ASSERT_TRUE(WaitFor([&] { return Display("#{alternate_on}") == "1"; }))
      << "tmux's pane never went to the alternate screen:\n"
      << PaneSays();
  // Thirty pictures sent at that size: the run goes on drawing.
  ASSERT_TRUE(WaitFor([&] { return testing::Occurrences(ReadFile(dir_ / "sent"), "\x1b[?2026l") >= 30; }))
      << "tmux's pane was sent " << testing::Occurrences(ReadFile(dir_ / "sent"), "\x1b[?2026l")
      << " pictures; status " << Status();
  ASSERT_FALSE(Over()) << "status " << Status();
  std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  std::smatch peak;
  ASSERT_TRUE(std::regex_search(status, peak, std::regex("VmHWM:\\s+([0-9]+) kB")));
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's own bookkeeping is not the program's
  EXPECT_LT(std::stol(peak[1]), 64 * 1024) << "peak resident kB";
#endif
  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  ExpectTerminalPutBack();
}

// A locale whose character set is not UTF-8 (the C locale here): the fire
// in coloured spaces, the closing lines as they are, and not one byte
// beyond ASCII sent to the terminal, the window title's included.
TEST_F(TerminalSession, NonUtf8LocaleGetsColouredSpacesAndItsOwnText) {
  ZOR_REQUIRE_TOOLS("tmux");
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {"LANG=C"}));
  Capture fire;
  ASSERT_TRUE(WaitForFire(160, 50, &fire)) << Pane(true);
  for (const auto& row : fire.rows) {
    for (const ShownCell& cell : row) ASSERT_EQ(cell.ch, U' ') << "only spaces in the picture";
  }
  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  ExpectClosingLinesBelowTheShells();
  ExpectTerminalPutBack();
  Tmux({"pipe-pane"});
  const std::string sent = ReadFile(dir_ / "sent");
  EXPECT_GT(sent.size(), 10000u) << "the pane's output was recorded";
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](char b) { return static_cast<uint8_t>(b) >= 0x80; }),
            0);
}

// Where no shell controls its process group (started without job control)
// the kernel drops a stop signal: the run goes on with the terminal still
// raw, and Esc still ends it.
TEST_F(TerminalSession, StopThatCannotStopLeavesTheRunAsItWas) {
  ZOR_REQUIRE_TOOLS("tmux");
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}));
  ASSERT_TRUE(WaitForFire(160, 50)) << "no fire: " << PaneSays();
  const std::string raw = PaneSettings();
  ASSERT_EQ(kill(DemoPid(), SIGTSTP), 0);
  EXPECT_TRUE(PaneChanges(3)) << "the fire goes on after the stop";
  ExpectTerminalTakenBack(raw);
  EXPECT_TRUE(WaitForFire(160, 50)) << "no fire: " << PaneSays();
  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  ExpectTerminalPutBack();
}

// Without zor.pal: the report and the prompt readable over the picture, a
// key, and the report is left on the main screen, as a window run leaves it
// in the terminal; then the line saying why follows it.
TEST_F(TerminalSession, MissingPaletteReportWaitsForAKey) {
  ZOR_REQUIRE_TOOLS("tmux");
  fs::remove(dir_ / "zor.pal");
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}));
  const std::regex report("File not found in module ZOR {6}at address [0-9A-F]{4}:[0-9A-F]{4}");
  std::string pane;
  ASSERT_TRUE(WaitFor([&] {
    pane = Pane(false);
    return std::regex_search(pane, report) &&
           pane.find("Hit any key to return to system") != std::string::npos;
  })) << pane;
  EXPECT_LT(pane.find("File not found"), pane.find("Hit any key")) << "the prompt follows the report";
  EXPECT_EQ(Display("#{alternate_on}"), "1");
  // Nothing more is sent for a third of a second: the run is waiting at
  // the prompt, and is still there.
  std::uintmax_t sent = 0;
  int quiet_polls = 0;
  EXPECT_TRUE(WaitFor([&] {
    std::error_code ignored;
    const std::uintmax_t now = fs::file_size(dir_ / "sent", ignored);
    quiet_polls = now == sent ? quiet_polls + 1 : 0;
    sent = now;
    return quiet_polls >= 7;
  })) << "the screen never stood still at the prompt";
  EXPECT_FALSE(Over()) << "the prompt waits";
  Tmux({"send-keys", "x"});
  ASSERT_TRUE(WaitOver()) << PaneSays();
  EXPECT_EQ(Status(), "1") << "a fatal report";
  ExpectTerminalPutBack();
  std::vector<std::string> lines = PaneLines();
  ASSERT_GE(lines.size(), 6u) << PaneSays();
  EXPECT_EQ(lines[0], kMarker) << "the shell's line is still there";
  EXPECT_EQ(lines[1], "");
  EXPECT_TRUE(std::regex_match(lines[2], report)) << lines[2];
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Hit any key to return to system");
  EXPECT_EQ(lines[5], "zor: there is no zor.pal in " + fs::canonical(dir_).string());
  for (std::size_t i = 6; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << "line " << i;
  EXPECT_EQ(Display("#{cursor_y} #{cursor_x}"), "6 0");
}

struct NoGraphicsCase {
  const char* name;
  int columns, rows;
  std::vector<std::string> env;
  const char* why;  // the line on standard error once the run has ended
  friend void PrintTo(const NoGraphicsCase& c, std::ostream* out) { *out << c.name; }
};

class TerminalWithoutGraphics : public TerminalSession,
                                public ::testing::WithParamInterface<NoGraphicsCase> {};

// A plain-text or too small terminal: the report for error 5 at once, below
// what the shell showed, then the prompt, a key, a line saying why, and exit
// status 1.
TEST_P(TerminalWithoutGraphics, ReportsIllegalFunctionCall) {
  ZOR_REQUIRE_TOOLS("tmux");
  const NoGraphicsCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(c.columns, c.rows, c.env));
  const std::string report = "Illegal function call in module ZOR      at address 1A37:0012";
  ASSERT_TRUE(WaitFor([&] {
    return Pane(false).find("Hit any key to return to system") != std::string::npos;
  })) << PaneSays();
  std::vector<std::string> lines = PaneLines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], kMarker);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], report);
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Hit any key to return to system");
  EXPECT_EQ(Display("#{alternate_on}"), "0");
  Tmux({"send-keys", "Enter"});
  ASSERT_TRUE(WaitOver()) << PaneSays();
  EXPECT_EQ(Status(), "1");
  ExpectTerminalPutBack();
  lines = PaneLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[5], std::string("zor: ") + c.why);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalWithoutGraphics,
    ::testing::Values(
        NoGraphicsCase{
            "dumb", 160, 50, {"TERM=dumb"}, "TERM=dumb takes no escape sequences, which the picture needs"},
        NoGraphicsCase{
            "unset_term", 160, 50, {"TERM="}, "TERM is not set, so the terminal can't be drawn on"},
        NoGraphicsCase{"narrow", 39, 30, {}, "the terminal is 39x30; the demo needs at least 40x12"},
        NoGraphicsCase{"low", 100, 11, {}, "the terminal is 100x11; the demo needs at least 40x12"}),
    [](const ::testing::TestParamInfo<NoGraphicsCase>& info) { return std::string(info.param.name); });

// build/zor in a pseudo-terminal of 160x50 that the test plays: it reads
// what zor writes (or, when it pleases, stops reading), and what it writes
// is what the terminal sends. zor runs as a shell's job runs: in a process
// group of its own, the terminal's foreground, below a parent in the same
// session.
class PtySession : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zor-pty-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    testing::CopyDataPalette(dir_);
  }
  void TearDown() override {
    run_.reset();
    fs::remove_all(dir_);
  }

  // `env`: "NAME=value" for the demo, beside TERM, LANG and ZOR_VIDEO.
  void Start(const std::vector<std::string>& env) {
    testing::PtyOptions options;
    options.argv = {ZOR_BINARY};
    options.cwd = dir_;
    options.columns = 160;
    options.rows = 50;
    options.as_job = true;
    options.env = {"ZOR_RECORD=",         "ZOR_TERMINAL_GRAPHICS=", "TERM=xterm-256color",
                   "COLORTERM=truecolor", "LANG=C.UTF-8",           "ZOR_VIDEO=terminal"};
    options.env.insert(options.env.end(), env.begin(), env.end());
    run_ = std::make_unique<testing::PtyProgram>(options);
    ASSERT_TRUE(run_->Started());
  }

  // Pictures the program has drawn whole, each ended by its synchronized
  // update's end, in output from `from` on.
  std::size_t Pictures(std::size_t from = 0) {
    return testing::Occurrences(run_->Output(), "\x1b[?2026l", from);
  }
  // Waits for `count` more pictures than there are now.
  bool MorePictures(std::size_t count) {
    const std::size_t before = Pictures();
    return WaitFor([&] { return Pictures() >= before + count; });
  }
  // The terminal stops reading and waits until it holds all it can: from
  // then on what the program writes waits in the program.
  bool StopReadingUntilFull() {
    run_->StopReading();
    return WaitFor([&] { return run_->Full(); });
  }

  fs::path dir_;
  std::unique_ptr<testing::PtyProgram> run_;
};

struct LateAnswerCase {
  const char* name;
  std::string first, rest;  // the answer to the query, in two parts
  friend void PrintTo(const LateAnswerCase& c, std::ostream* out) { *out << c.name; }
};

class PtyLateAnswer : public PtySession, public ::testing::WithParamInterface<LateAnswerCase> {};

// An answer to the start-up query that comes after the wait for it, cut in
// two, is never taken for keys: the run goes on until a real Esc.
TEST_P(PtyLateAnswer, NeverBecomesAKey) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  ASSERT_TRUE(run_->WaitText("\x1b[c")) << "no query";
  // The wait for the answers is over once the cursor is put back and what
  // the query may have shown cleared.
  ASSERT_TRUE(run_->WaitOutput([](const std::string& out) {
    return out.find(
               "\x1b"
               "8\x1b[J",
               out.find("\x1b[c")) != std::string::npos;
  })) << "the query's wait never ended";
  ASSERT_TRUE(run_->Send(GetParam().first));
  // The answer's parts come apart, as over a slow line.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(run_->Send(GetParam().rest));
  // Many pictures after the answer's rest came, more than the program's
  // wait for the rest of an escape sequence: the run went on.
  EXPECT_TRUE(MorePictures(30)) << "no more pictures after the answer";
  EXPECT_TRUE(run_->Running()) << "the answer ended the run";
  ASSERT_TRUE(run_->Send("\x1b"));
  EXPECT_EQ(run_->Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminal, PtyLateAnswer,
                         ::testing::Values(LateAnswerCase{"AttributesSplitAtTheirEsc", "\x1b", "[?62;22c"},
                                           LateAnswerCase{"KittyAnswerCutBeforeItsBackslash",
                                                          "\x1b_Gi=31;OK\x1b", "\\\x1b[?62;22c"}),
                         [](const ::testing::TestParamInfo<LateAnswerCase>& info) {
                           return std::string(info.param.name);
                         });

// The number of bytes a terminal would print as text in `bytes`, read from
// its ground state: those outside every escape sequence.
std::size_t PrintedBytes(const std::string& bytes) {
  enum { kGround, kEscape, kCsi, kString } state = kGround;
  std::size_t printed = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b == 0x18 || b == 0x1A) {  // CAN, SUB: any sequence ends
      state = kGround;
      continue;
    }
    switch (state) {
      case kGround:
        if (b == 0x1b) {
          state = kEscape;
        } else if (b >= 0x20 && b != 0x7F) {
          ++printed;
        }
        break;
      case kEscape:
        state = b == '[' ? kCsi : (b == ']' || b == 'P' || b == '_') ? kString : kGround;
        break;
      case kCsi:
        if (b >= 0x40 && b <= 0x7E) state = kGround;
        break;
      case kString:  // up to BEL or ST
        if (b == 0x07 || (b == '\\' && i > 0 && bytes[i - 1] == '\x1b')) state = kGround;
        break;
    }
  }
  return printed;
}

// Stopped while an image is on its way and the terminal is behind, then
// sent on: nothing of what was queued before the stop comes after it (the
// rest of the image would be text), and the picture is drawn again.
TEST_F(PtySession, NothingQueuedBeforeAStopIsSentAfterIt) {
  ASSERT_NO_FATAL_FAILURE(Start({"ZOR_TERMINAL_GRAPHICS=sixel"}));
  ASSERT_TRUE(run_->WaitText("\x1bP")) << "no image";
  ASSERT_TRUE(MorePictures(3)) << "no pictures after the first image";
  // The terminal takes nothing: images wait for it.
  ASSERT_TRUE(StopReadingUntilFull()) << "the terminal never filled: " << run_->Unread() << " bytes unread";
  const std::size_t read_before = run_->OutputSize();
  ASSERT_EQ(kill(run_->Pid(), SIGTSTP), 0);
  ASSERT_TRUE(WaitFor([&] { return run_->State() == 'T'; })) << "not stopped: " << run_->State();
  // What was on its way, then the terminal put back: any sequence cut
  // short abandoned, the main screen again.
  run_->ResumeReading();
  std::size_t stopped_at = std::string::npos;
  ASSERT_TRUE(run_->WaitOutput([&](const std::string& out) {
    const std::size_t abandon = out.find("\x18\x1b[?2026l", read_before);
    const std::size_t main_screen = out.find("\x1b[?1049l", abandon);
    if (abandon == std::string::npos || main_screen == std::string::npos) return false;
    stopped_at = main_screen + std::strlen("\x1b[?1049l");
    return true;
  })) << "the terminal was not put back at the stop";
  ASSERT_EQ(kill(run_->Pid(), SIGCONT), 0);
  // Drawn again: an image, and the picture it is in ended.
  ASSERT_TRUE(run_->WaitOutput([&](const std::string& out) {
    const std::size_t image = out.find("\x1bP", stopped_at);
    return image != std::string::npos && out.find("\x1b[?2026l", image) != std::string::npos;
  })) << "no image after going on";
  const std::string after = run_->Output().substr(stopped_at);
  EXPECT_EQ(PrintedBytes(after), 0u) << after.substr(0, 200);
  ASSERT_TRUE(run_->Send("\x1b"));
  EXPECT_EQ(run_->Wait(), 0);
}

struct StopsReadingCase {
  const char* name;
  const char* graphics;  // ZOR_TERMINAL_GRAPHICS
  // The Esc as soon as the picture is up: a terminal that said nothing to
  // the start-up query may still be answering then.
  bool early;
  friend void PrintTo(const StopsReadingCase& c, std::ostream* out) { *out << c.name; }
};

class PtyStopsReading : public PtySession, public ::testing::WithParamInterface<StopsReadingCase> {};

// A terminal that stops taking output, in each way of drawing: Esc still
// ends the run (the program's own deadline bounds the end; the wait here
// is only for a loaded machine), and the terminal's settings are back as
// they were.
TEST_P(PtyStopsReading, EscStillEndsTheRunAndPutsTheTerminalBack) {
  const StopsReadingCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start({std::string("ZOR_TERMINAL_GRAPHICS=") + c.graphics}));
  ASSERT_TRUE(run_->WaitText("\x1b[?1049h")) << "no picture";
  if (!c.early) {
    ASSERT_TRUE(MorePictures(3)) << "no pictures";
  }
  // The terminal takes nothing from here on.
  ASSERT_TRUE(StopReadingUntilFull()) << "the terminal never filled: " << run_->Unread() << " bytes unread";
  ASSERT_TRUE(run_->Send("\x1b"));
  EXPECT_EQ(run_->Wait(std::chrono::seconds(30)), 0);
  const termios after = run_->Settings();
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON), tcflag_t{ECHO | ICANON}) << "line editing and echo back";
}

INSTANTIATE_TEST_SUITE_P(Terminal, PtyStopsReading,
                         ::testing::Values(StopsReadingCase{"blocks", "blocks", false},
                                           StopsReadingCase{"sixel", "sixel", false},
                                           StopsReadingCase{"kitty_direct", "kitty-direct", false},
                                           StopsReadingCase{"silent_terminal_early_esc", "auto", true}),
                         [](const ::testing::TestParamInfo<StopsReadingCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zor
