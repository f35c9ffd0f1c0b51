// zor.exe, the Windows build (make windows), run under Wine: the same
// outcomes as the Linux build's for the same palette files and keys. One
// Wine prefix serves every case; it is made in the test's own temporary
// folder, never in $HOME.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "host/window_common/picture.h"
#include "tests/e2e/gif_frames.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/png_file.h"
#include "tests/e2e/process.h"
#include "tests/e2e/terminal_capture.h"
#include "tests/e2e/tmux.h"

extern char** environ;

namespace zor {
namespace {

namespace fs = std::filesystem;
using host::Frame;
using testing::ProcessResult;

using testing::InCi;
using testing::ReadFile;
using testing::WaitFor;

std::string WindowsExe() {
  const char* exe = std::getenv("ZOR_WINDOWS_EXE");
  return exe != nullptr && *exe != '\0' ? exe : ZOR_WINDOWS_EXE;
}

// The console program beside it: what cmd and PowerShell run for `zor`.
std::string WindowsCom() { return fs::path(WindowsExe()).replace_extension(".com").string(); }

// The installer, beside them.
std::string WindowsSetup() {
  const char* setup = std::getenv("ZOR_WINDOWS_SETUP");
  if (setup != nullptr && *setup != '\0') return setup;
  return (fs::path(WindowsExe()).parent_path() / ("zor-" ZOR_VERSION "-windows-x64-setup.exe")).string();
}

// What the tests need and this machine may lack; "" when all is there.
std::string Missing() {
  for (const std::string& program : {WindowsExe(), WindowsCom(), WindowsSetup()}) {
    if (!fs::exists(program)) return program + " is missing (make windows builds it)";
  }
  for (const char* tool : {"wine", "wineserver", "Xvfb", "xdotool", "import", "faketime"}) {
    if (testing::RunProgram({"sh", "-c", std::string("command -v ") + tool}, {}, "/", "").exit_code != 0) {
      return std::string(tool) + " is missing (make setup installs it)";
    }
  }
  return "";
}

// The prefix, made once for every case in a temporary folder of its own.
class WinePrefix final : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string dir = (fs::temp_directory_path() / "zor-wine-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    top_ = dir;
    fs::create_directory(top_ / "prefix");
    // Wine's desktop takes its display when the prefix starts: a virtual
    // one of its own, for the window's runs.
    std::string why;
    ASSERT_TRUE(testing::StartXvfb(1280, 1024, "", &xvfb_, &display_, &why)) << why;
    // The server first, kept up for every run, so that no run starts one of
    // its own (a server keeps the standard handles it was started with, and
    // a run's output would then never end). The prefix's set-up then takes
    // several seconds.
    ASSERT_EQ(Tool({"wineserver", "-p"}).exit_code, 0) << "wineserver did not start for the prefix";
    ProcessResult boot = Tool({"wineboot", "-i"});
    ASSERT_EQ(boot.exit_code, 0) << "wineboot could not set up the prefix: " << boot.err;
  }
  void TearDown() override {
    if (top_.empty()) return;
    Tool({"wineserver", "-k"});
    Tool({"wineserver", "-w"});
    RemoveServerFolder();
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    fs::remove_all(top_);
  }

  // Wine in a UTF-8 locale whatever the test's own is: in the C locale it
  // gives the X server window names without the en dash of zor's titles.
  std::vector<std::string> Env() const {
    return {"WINEPREFIX=" + (top_ / "prefix").string(),
            "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml=",
            "DISPLAY=" + display_,
            "WAYLAND_DISPLAY=",
            "LANG=C.UTF-8"};
  }
  const std::string& Display() const { return display_; }
  // The prefix's C: drive.
  fs::path DriveC() const { return top_ / "prefix" / "drive_c"; }

 private:
  // A Wine tool in the prefix, its output thrown away.
  ProcessResult Tool(const std::vector<std::string>& argv) {
    std::string command = "exec";
    for (const std::string& a : argv) command += " '" + a + "'";
    return testing::RunProgram({"sh", "-c", command + " >/dev/null 2>&1"}, Env(), top_.string(), "");
  }

  // Wine's server leaves the folder of its socket behind when it ends: a
  // wine-XXXXXX in the temporary folder holding server-DEV-INODE, named by
  // the prefix's device and inode. Removed here with the prefix (the
  // wine-XXXXXX only once nothing else is in it).
  void RemoveServerFolder() const {
    struct stat about {};
    if (stat((top_ / "prefix").c_str(), &about) != 0) return;
    char server[64];
    std::snprintf(server, sizeof server, "server-%llx-%llx", static_cast<unsigned long long>(about.st_dev),
                  static_cast<unsigned long long>(about.st_ino));
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), error)) {
      if (entry.path().filename().string().rfind("wine-", 0) != 0) continue;
      if (!fs::is_directory(entry.path() / server, error)) continue;
      fs::remove_all(entry.path() / server, error);
      fs::remove(entry.path(), error);  // fails while another server's folder is in it
    }
  }

  fs::path top_;
  std::string display_;
  pid_t xvfb_ = -1;
};

WinePrefix* wine = nullptr;

class WindowsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = (fs::temp_directory_path() / "zor-windows-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  ProcessResult RunLinux(const std::string& input) {
    return testing::RunProgram({ZOR_BINARY}, {"ZOR_VIDEO=none", "ZOR_RECORD=", "ZOR_FPS="}, dir_.string(),
                               input);
  }
  ProcessResult RunWindows(const std::string& input, std::vector<std::string> env = {}) {
    std::vector<std::string> all = wine->Env();
    all.insert(all.end(), {"ZOR_VIDEO=none", "ZOR_RECORD=", "ZOR_FPS="});
    all.insert(all.end(), env.begin(), env.end());
    return testing::RunProgram({"wine", WindowsCom()}, all, dir_.string(), input);
  }

  fs::path dir_;
};

// Wine's names for this machine's folders (Z: and backslashes) as Linux
// names them (slashes from the root).
std::string AsLinuxPaths(std::string text) {
  for (std::size_t at = text.find("Z:\\"); at != std::string::npos; at = text.find("Z:\\", at)) {
    std::size_t end = text.find_first_of(" \n", at);
    if (end == std::string::npos) end = text.size();
    std::string path = text.substr(at + 2, end - at - 2);
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    text.replace(at, end - at, path);
    at += path.size();
  }
  return text;
}

// Each palette file, or what stands in its place, gives the same report (or
// none) and the same exit status on both builds: 0 for a run that ends on
// Esc, 1 for one that ends in a report. A fault of the Windows half's error
// mapping shows here as another message.
TEST_F(WindowsRun, PaletteOutcomesAreTheLinuxBuilds) {
  struct Case {
    const char* what;
    std::string palette;  // "" for no zor.pal; "<dir>" for a folder in its place
    const char* report;   // a part of the report both must give; "" for none
    int status;
  };
  const Case cases[] = {
      {"the shipped palette", ReadFile(std::string(ZOR_DATA) + "/zor.pal"), "", 0},
      {"LF line ends: ignored", "JASC-PAL\n0100\n1\n255 0 0\n", "", 0},
      {"no palette file", "", "File not found in module ZOR", 1},
      {"a folder in its place", "<dir>", "Path/File access error", 1},
      {"a component too large", "JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n40000 0 0\r\n", "Overflow", 1},
      {"entries missing", "JASC-PAL\r\n0100\r\n3\r\n1 2 3\r\n", "Input past end of file", 1},
      {"a 1Ah byte and a bare LF",
       "JASC-PAL\r\n0100\r\n1\r\n\x1a"
       "1 2 3\n",
       "Input past end of file", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "zor.pal");
    if (c.palette == "<dir>") {
      fs::create_directory(dir_ / "zor.pal");
    } else if (!c.palette.empty()) {
      std::ofstream(dir_ / "zor.pal", std::ios::binary) << c.palette;
    }
    const ProcessResult linux_run = RunLinux("ab\x1b");
    const ProcessResult windows_run = RunWindows("ab\x1b");
    EXPECT_EQ(windows_run.exit_code, c.status) << windows_run.err;
    EXPECT_EQ(linux_run.exit_code, c.status) << linux_run.err;
    EXPECT_EQ(windows_run.out, linux_run.out);
    // The same line saying why, the folder named as each system names it.
    EXPECT_EQ(AsLinuxPaths(windows_run.err), linux_run.err);
    EXPECT_NE(windows_run.out.find(c.report), std::string::npos) << windows_run.out;
    if (*c.report == '\0') {
      EXPECT_EQ(windows_run.out, "");
    }
  }
}

// Keys come from standard input byte for byte: a CR LF or a 1Ah byte is no
// end of the input on Windows either, and its end ends the run at once.
TEST_F(WindowsRun, StandardInputIsTakenAsItIs) {
  std::ofstream(dir_ / "zor.pal", std::ios::binary) << ReadFile(std::string(ZOR_DATA) + "/zor.pal");
  for (const std::string& input : {std::string("\r\n\x1a"
                                               "a\x1b"),
                                   std::string("abc"), std::string()}) {
    const ProcessResult windows_run = RunWindows(input);
    EXPECT_EQ(windows_run.exit_code, 0) << windows_run.err;
    EXPECT_EQ(windows_run.out, RunLinux(input).out);
  }
}

// The settings are checked as on Linux: a bad value is one line and no run.
TEST_F(WindowsRun, BadSettingsAreRefused) {
  const struct {
    const char* setting;
    const char* line;
  } cases[] = {
      {"ZOR_FPS=fast", "zor: ZOR_FPS=fast is not a speed"},
      {"ZOR_VIDEO=teletype", "zor: ZOR_VIDEO=teletype is not a known video host"},
      // Pictures the Windows console cannot show are refused, not drawn
      // as half blocks behind the user's back.
      {"ZOR_TERMINAL_GRAPHICS=sixel",
       "zor: ZOR_TERMINAL_GRAPHICS=sixel cannot be shown in the Windows console"},
      {"ZOR_TERMINAL_GRAPHICS=kitty",
       "zor: ZOR_TERMINAL_GRAPHICS=kitty cannot be shown in the Windows console"},
  };
  for (const auto& c : cases) {
    const ProcessResult run = RunWindows("\x1b", {c.setting});
    EXPECT_EQ(run.exit_code, 2) << c.setting;
    EXPECT_EQ(run.err.rfind(c.line, 0), 0u) << run.err;
  }
  // Taken, and the run ends on its Esc (its zor.pal ignored, not missing).
  std::ofstream(dir_ / "zor.pal", std::ios::binary) << "x\r\n";
  EXPECT_EQ(RunWindows("\x1b", {"ZOR_TERMINAL_GRAPHICS=blocks"}).exit_code, 0);
}

// `zor /?` is `zor --help`, in Windows' terms: its folders, cmd's and
// PowerShell's ways, nothing of Linux's.
TEST_F(WindowsRun, HelpIsWindowsOwn) {
  std::vector<std::string> env = wine->Env();
  const ProcessResult help = testing::RunProgram({"wine", WindowsCom(), "--help"}, env, dir_.string(), "");
  EXPECT_EQ(help.exit_code, 0);
  for (const char* part : {"set ZOR_FPS=", "$env:ZOR_", "zor.exe", "Pictures"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  for (const char* linux_only : {"/usr", "/share", "menu entry", "home", "sixel, kitty or blocks"}) {
    EXPECT_EQ(help.out.find(linux_only), std::string::npos) << linux_only;
  }
  const ProcessResult asked = testing::RunProgram({"wine", WindowsCom(), "/?"}, env, dir_.string(), "");
  EXPECT_EQ(asked.exit_code, 0) << asked.err;
  EXPECT_EQ(asked.out, help.out);
}

// With the clock held at one o'clock (faketime, which holds Wine's clock as
// it holds the Linux build's), a headless recording is the Linux build's,
// byte for byte: the same seed, the same frames, the same delays. The GIF's
// structure is giflib's on Linux and zor's own on Windows.
TEST_F(WindowsRun, RecordingsAreTheLinuxBuildsByteForByte) {
  std::ofstream(dir_ / "zor.pal", std::ios::binary) << ReadFile(std::string(ZOR_DATA) + "/zor.pal");
  struct Case {
    const char* speed;
    std::string keys;
    const char* format;
  };
  const Case cases[] = {{"max", "ab\x1b", "png"},
                        {"70", std::string(100, 'a') + "\x1b", "png"},
                        {"max", "ab\x1b", "gif"},
                        {"70", std::string(100, 'a') + "\x1b", "gif"}};
  const std::vector<std::string> held = {"TZ=UTC", "FAKETIME_DONT_FAKE_MONOTONIC=1"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.speed) + " " + c.format);
    const std::string linux_name = std::string("linux.") + c.format;
    const std::string windows_name = std::string("windows.") + c.format;
    std::vector<std::string> env = held;
    env.insert(env.end(), {"ZOR_VIDEO=none", "ZOR_FPS=" + std::string(c.speed), "ZOR_RECORD=" + linux_name});
    const ProcessResult linux_run = testing::RunProgram({"faketime", "-f", "2026-01-01 01:00:00", ZOR_BINARY},
                                                        env, dir_.string(), c.keys);
    ASSERT_EQ(linux_run.exit_code, 0) << linux_run.err;
    env = wine->Env();
    env.insert(env.end(), held.begin(), held.end());
    env.insert(env.end(),
               {"ZOR_VIDEO=none", "ZOR_FPS=" + std::string(c.speed), "ZOR_RECORD=" + windows_name});
    const ProcessResult windows_run = testing::RunProgram(
        {"faketime", "-f", "2026-01-01 01:00:00", "wine", WindowsCom()}, env, dir_.string(), c.keys);
    ASSERT_EQ(windows_run.exit_code, 0) << windows_run.err;
    EXPECT_EQ(windows_run.err, "");
    const std::string linux_file = ReadFile((dir_ / linux_name).string());
    const std::string windows_file = ReadFile((dir_ / windows_name).string());
    ASSERT_GT(linux_file.size(), 1000u);
    EXPECT_TRUE(windows_file == linux_file) << windows_file.size() << " bytes against " << linux_file.size();
    // Nothing left beside the target.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++files;
    EXPECT_EQ(files, 3);
    fs::remove(dir_ / linux_name);
    fs::remove(dir_ / windows_name);
  }
}

// Names in any script reach the files as they were given: the settings and
// the arguments are read in Windows' UTF-16, not through a code page.
TEST_F(WindowsRun, NamesInAnyScriptAreKept) {
  std::ofstream(dir_ / "zor.pal", std::ios::binary) << ReadFile(std::string(ZOR_DATA) + "/zor.pal");
  for (const char* name : {"Flamm\u00e9.gif", "\u706b.png"}) {
    SCOPED_TRACE(name);
    const ProcessResult run = RunWindows("ab\x1b", {std::string("ZOR_RECORD=") + name});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_GT(ReadFile((dir_ / name).string()).size(), 1000u);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"zor.pal", name}));
    fs::remove(dir_ / name);
  }
  std::vector<std::string> env = wine->Env();
  env.push_back("ZOR_VIDEO=none");
  const ProcessResult refused =
      testing::RunProgram({"wine", WindowsCom(), "--v\u00e9rsion-\u706b"}, env, dir_.string(), "");
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("--v\u00e9rsion-\u706b"), std::string::npos) << refused.err;
}

// A .pal file dropped on zor.exe (Explorer passes its full path as the one
// argument) is the run's palette, wherever it lies and whatever its name.
TEST_F(WindowsRun, ADroppedPaletteIsTheRunsPalette) {
  const fs::path folder = dir_ / "Paletten \u706b", start = dir_ / "start";
  fs::create_directories(folder);
  fs::create_directories(start);
  const struct {
    const char* name;
    std::string text;
    const char* report;  // "" for none
  } cases[] = {
      {"Flamm\u00e9.pal", ReadFile(std::string(ZOR_DATA) + "/zor.pal"), ""},
      {"kurz.pal", "JASC-PAL\r\n0100\r\n3\r\n1 2 3\r\n", "Input past end of file"},
  };
  std::vector<std::string> env = wine->Env();
  env.insert(env.end(), {"ZOR_VIDEO=none", "ZOR_RECORD=", "ZOR_FPS="});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(folder / c.name, std::ios::binary) << c.text;
    std::string dropped = "Z:" + (folder / c.name).string();
    std::replace(dropped.begin(), dropped.end(), '/', '\\');
    const ProcessResult run =
        testing::RunProgram({"wine", WindowsExe(), dropped}, env, start.string(), "ab\x1b");
    if (*c.report == '\0') {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.exit_code, 0) << run.err;
    } else {
      EXPECT_NE(run.out.find(c.report), std::string::npos) << run.out;
    }
  }
}

// A .pal file dropped on the program (its whole Windows path, the only
// argument) is the run's zor.pal, as --palette names it: the recording is the
// Linux build's with that file as the folder's own zor.pal.
TEST_F(WindowsRun, APaletteDroppedOnTheProgramIsItsZorPal) {
  std::string green = "JASC-PAL\r\n0100\r\n256\r\n";
  for (int i = 0; i < 256; ++i) green += "0 255 0\r\n";
  fs::create_directories(dir_ / "own");
  fs::create_directories(dir_ / "palettes");
  std::ofstream(dir_ / "own" / "zor.pal", std::ios::binary) << green;
  std::ofstream(dir_ / "palettes" / "Mine.PAL", std::ios::binary) << green;
  const std::vector<std::string> held = {"TZ=UTC", "FAKETIME_DONT_FAKE_MONOTONIC=1", "ZOR_VIDEO=none",
                                         "ZOR_FPS="};
  std::vector<std::string> env = held;
  env.push_back("ZOR_RECORD=linux.gif");
  const ProcessResult linux_run = testing::RunProgram({"faketime", "-f", "2026-01-01 01:00:00", ZOR_BINARY},
                                                      env, (dir_ / "own").string(), "ab\x1b");
  ASSERT_EQ(linux_run.exit_code, 0) << linux_run.err;
  const std::string wanted = ReadFile((dir_ / "own" / "linux.gif").string());
  std::string dropped = "Z:" + (dir_ / "palettes" / "Mine.PAL").string();
  for (char& c : dropped) {
    if (c == '/') c = '\\';
  }
  for (const std::string& arg : {dropped, "--palette=" + dropped}) {
    SCOPED_TRACE(arg);
    env = wine->Env();
    env.insert(env.end(), held.begin(), held.end());
    env.push_back("ZOR_RECORD=windows.gif");
    const ProcessResult run = testing::RunProgram(
        {"faketime", "-f", "2026-01-01 01:00:00", "wine", WindowsCom(), arg}, env, dir_.string(), "ab\x1b");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(ReadFile((dir_ / "windows.gif").string()) == wanted) << "not the fire in the dropped palette";
    fs::remove(dir_ / "windows.gif");
  }
}

// Started from a folder without zor.pal (a shortcut without a start
// folder, the full path typed), zor runs in the palette beside the program
// and says so.
TEST_F(WindowsRun, TakesThePaletteBesideTheProgram) {
  const fs::path app = dir_ / "Programme \u706b", start = dir_ / "start";
  fs::create_directories(app);
  fs::create_directories(start);
  fs::copy_file(WindowsCom(), app / "zor.com");
  std::ofstream(app / "zor.pal", std::ios::binary) << ReadFile(std::string(ZOR_DATA) + "/zor.pal");
  std::vector<std::string> env = wine->Env();
  env.insert(env.end(), {"ZOR_VIDEO=none", "ZOR_RECORD=", "ZOR_FPS="});
  const ProcessResult run =
      testing::RunProgram({"wine", (app / "zor.com").string()}, env, start.string(), "\x1b");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "") << "a report: the palette was not read";
  // The folders as Wine names them.
  auto windows_name = [](const fs::path& path) {
    std::string name = "Z:" + path.string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
  };
  EXPECT_EQ(run.err, "zor: there is no zor.pal in " + windows_name(start) + "; using " +
                         windows_name(app / "zor.pal") + "\n");
}

// Each program is of its kind (zor.exe a desktop program, zor.com a console
// one), carries the fire icon, its version and the manifest, and no link
// time (so that the same tree gives the same bytes).
struct PeFile {
  std::string bytes;
  int subsystem = -1;
  uint32_t time_stamp = 1;
  std::map<int, std::vector<std::string>> resources;  // by type
};

uint32_t Le(const std::string& b, std::size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b.at(at + i));
  return v;
}

PeFile ReadPe(const std::string& path) {
  PeFile pe;
  pe.bytes = ReadFile(path);
  const std::string& b = pe.bytes;
  const std::size_t header = Le(b, 0x3c, 4);
  pe.time_stamp = Le(b, header + 8, 4);
  const std::size_t optional = header + 24;
  pe.subsystem = static_cast<int>(Le(b, optional + 68, 2));
  const uint32_t resource_rva = Le(b, optional + 112 + 2 * 8, 4);
  const std::size_t sections = optional + Le(b, header + 20, 2);
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> mapped;  // address, size, file offset
  for (uint32_t i = 0; i < Le(b, header + 6, 2); ++i) {
    const std::size_t s = sections + 40 * i;
    mapped.emplace_back(Le(b, s + 12, 4), Le(b, s + 16, 4), Le(b, s + 20, 4));
  }
  auto at = [&](uint32_t rva) -> std::size_t {
    for (const auto& [address, size, offset] : mapped) {
      if (rva >= address && rva < address + size) return offset + (rva - address);
    }
    throw std::out_of_range("address outside the sections");
  };
  if (resource_rva == 0) return pe;
  const std::size_t root = at(resource_rva);
  // The tree: types, then names, then languages, then the data.
  std::function<void(std::size_t, int, int)> walk = [&](std::size_t dir, int depth, int type) {
    const uint32_t entries = Le(b, dir + 12, 2) + Le(b, dir + 14, 2);
    for (uint32_t i = 0; i < entries; ++i) {
      const std::size_t entry = dir + 16 + 8 * i;
      const uint32_t id = Le(b, entry, 4), target = Le(b, entry + 4, 4);
      const int this_type = depth == 0 ? static_cast<int>(id) : type;
      if (target & 0x80000000u) {
        walk(root + (target & 0x7fffffffu), depth + 1, this_type);
      } else {
        const std::size_t data = root + target;
        pe.resources[this_type].push_back(b.substr(at(Le(b, data, 4)), Le(b, data + 4, 4)));
      }
    }
  };
  walk(root, 0, 0);
  return pe;
}

std::string Utf16(const std::string& ascii) {
  std::string wide;
  for (char c : ascii) wide += {c, '\0'};
  return wide;
}

TEST(WindowsPrograms, AreOfTheirKindWithIconVersionAndManifest) {
  if (!Missing().empty()) GTEST_SKIP() << Missing();
  constexpr int kIcon = 3, kGroupIcon = 14, kVersion = 16, kManifest = 24;
  const struct {
    std::string path;
    int subsystem;  // 2: a desktop program, 3: a console one
  } programs[] = {{WindowsExe(), 2}, {WindowsCom(), 3}};
  for (const auto& program : programs) {
    SCOPED_TRACE(program.path);
    const PeFile pe = ReadPe(program.path);
    EXPECT_EQ(pe.subsystem, program.subsystem);
    EXPECT_EQ(pe.time_stamp, 0u);
    // One icon group, with every image it names.
    ASSERT_EQ(pe.resources.count(kGroupIcon), 1u);
    ASSERT_EQ(pe.resources.at(kGroupIcon).size(), 1u);
    const std::string& group = pe.resources.at(kGroupIcon)[0];
    EXPECT_GE(Le(group, 4, 2), 4u);
    EXPECT_EQ(pe.resources.count(kIcon) ? pe.resources.at(kIcon).size() : 0u, Le(group, 4, 2));
    // The version's strings, as Explorer shows them.
    ASSERT_EQ(pe.resources.count(kVersion), 1u);
    const std::string& version = pe.resources.at(kVersion)[0];
    for (const char* text : {"ProductName", "ProductVersion", "FileVersion", "FileDescription",
                             "LegalCopyright", ZOR_VERSION, "The zor team"}) {
      EXPECT_NE(version.find(Utf16(text)), std::string::npos) << text;
    }
    ASSERT_EQ(pe.resources.count(kManifest), 1u);
    const std::string& manifest = pe.resources.at(kManifest)[0];
    for (const char* part :
         {">PerMonitorV2</dpiAwareness>", ">UTF-8</activeCodePage>", ">true</longPathAware>",
          "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"}) {
      EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
  }
}

// ---------------------------------------------------------------------------
// zor.exe in its Win32 window, on a virtual X display that Wine draws on.

using namespace std::chrono_literals;

// The folder a shortcut (.lnk) starts its program in, "" when it names none.
std::string ShortcutStartFolder(const std::string& lnk) {
  if (lnk.size() < 0x4c || Le(lnk, 0, 4) != 0x4c) return "";
  const uint32_t flags = Le(lnk, 0x14, 4);
  std::size_t at = 0x4c;
  if (flags & 0x1) at += 2 + Le(lnk, at, 2);  // the target's ID list
  if (flags & 0x2) at += Le(lnk, at, 4);      // the link information
  const bool unicode = (flags & 0x80) != 0;
  // The strings in their order: name, relative path, start folder.
  for (uint32_t bit : {0x4u, 0x8u, 0x10u}) {
    if (!(flags & bit)) continue;
    const std::size_t count = Le(lnk, at, 2);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
      const uint32_t c = unicode ? Le(lnk, at + 2 + 2 * i, 2) : static_cast<uint8_t>(lnk[at + 2 + i]);
      text += c < 0x80 ? static_cast<char>(c) : '?';
    }
    at += 2 + count * (unicode ? 2 : 1);
    // Wine counts the string's terminating NUL too.
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (bit == 0x10) return text;
  }
  return "";
}

// The installer: silent with /S, into Program Files\zor with a Start-menu
// entry that starts zor in that folder and an uninstaller Windows lists;
// which, silent too, leaves nothing behind.
TEST_F(WindowsRun, TheSetupInstallsSilentlyAndUninstallsClean) {
  const fs::path folder = wine->DriveC() / "Program Files" / "zor";
  const fs::path entry = wine->DriveC() / "ProgramData/Microsoft/Windows/Start Menu/Programs/zor.lnk";
  const std::string key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\zor";
  const std::vector<std::string> env = wine->Env();
  const ProcessResult setup = testing::RunProgram({"wine", WindowsSetup(), "/S"}, env, dir_.string(), "");
  ASSERT_EQ(setup.exit_code, 0) << setup.err;
  std::set<std::string> installed;
  for (const auto& file : fs::directory_iterator(folder)) installed.insert(file.path().filename().string());
  EXPECT_EQ(installed, (std::set<std::string>{"LICENSE.txt", "NOTICE.txt", "README.txt", "licenses",
                                              "uninstall.exe", "zor.com", "zor.exe", "zor.pal"}));
  EXPECT_TRUE(ReadFile((folder / "zor.exe").string()) == ReadFile(WindowsExe()));
  EXPECT_GT(fs::file_size(folder / "licenses" / "GPL-2.txt"), 10000u);
  EXPECT_EQ(ShortcutStartFolder(ReadFile(entry.string())), "C:\\Program Files\\zor");
  const ProcessResult listed = testing::RunProgram(
      {"wine", "reg", "query", key, "/v", "QuietUninstallString"}, env, dir_.string(), "");
  EXPECT_NE(listed.out.find("\"C:\\Program Files\\zor\\uninstall.exe\" /S"), std::string::npos) << listed.out;

  // The uninstaller runs from a copy of itself, so that it can remove its own file.
  const ProcessResult removal =
      testing::RunProgram({"wine", "C:\\Program Files\\zor\\uninstall.exe", "/S"}, env, dir_.string(), "");
  EXPECT_EQ(removal.exit_code, 0) << removal.err;
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(folder) && !fs::exists(entry); }))
      << "left: " << fs::exists(folder) << " " << fs::exists(entry);
  EXPECT_NE(testing::RunProgram({"wine", "reg", "query", key}, env, dir_.string(), "").exit_code, 0);
}

struct Photo {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// What is wrong with a photo of the fire in a 4:3 window, "" when nothing:
// above the band (screen rows 0-149) all black; in it flames, each pixel a
// colour of the palette or a blend of two (every entry of the shipped
// palette, and so every blend, has red >= green >= blue).
std::string FireFault(const Photo& photo) {
  if (photo.width == 0 || photo.width * 3 != photo.height * 4) {
    return "not a 4:3 picture: " + std::to_string(photo.width) + "x" + std::to_string(photo.height);
  }
  const int band_top = photo.height * 150 / 200, band_bottom = photo.height * 199 / 200;
  long lit = 0, band = 0;
  for (int y = 0; y < photo.height; ++y) {
    for (int x = 0; x < photo.width; ++x) {
      const uint8_t* p = photo.At(x, y);
      const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
      if (y < band_top - 2 && !black)
        return "lit above the band at " + std::to_string(x) + "," + std::to_string(y);
      if (!(p[0] >= p[1] && p[1] >= p[2]))
        return "not a fire colour at " + std::to_string(x) + "," + std::to_string(y);
      if (y >= band_top + 2 && y < band_bottom - 2) {
        ++band;
        lit += !black;
      }
    }
  }
  if (lit * 4 < band) return "too few flames: " + std::to_string(lit) + " of " + std::to_string(band);
  return "";
}

// The part of `photo` at (x, y) of this size.
Photo Crop(const Photo& photo, int x, int y, int width, int height) {
  Photo part;
  if (x + width > photo.width || y + height > photo.height) return part;
  part.width = width;
  part.height = height;
  for (int row = 0; row < height; ++row) {
    const uint8_t* from = photo.At(x, y + row);
    part.rgb.insert(part.rgb.end(), from, from + static_cast<std::size_t>(width) * 3);
  }
  return part;
}

bool AllBlack(const Photo& photo) {
  return !photo.rgb.empty() &&
         std::all_of(photo.rgb.begin(), photo.rgb.end(), [](uint8_t v) { return v == 0; });
}

// The closing lines: light grey text in the top three rows of 25 (and the
// cursor below them), the rest black.
std::string ClosingFault(const Photo& photo) {
  const int row = photo.height / 25;
  long grey = 0;
  for (int y = 0; y < photo.height; ++y) {
    for (int x = 0; x < photo.width; ++x) {
      const uint8_t* p = photo.At(x, y);
      const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
      if (black) continue;
      if (y >= row * 4)
        return "lit below the closing lines at " + std::to_string(x) + "," + std::to_string(y);
      if (p[0] != p[1] || p[1] != p[2]) return "not grey at " + std::to_string(x) + "," + std::to_string(y);
      grey += y < row;
    }
  }
  if (grey < 500) return "no text in the first row";
  return "";
}

class WindowsWindow : public WindowsRun {
 protected:
  void TearDown() override {
    if (zor_ > 0) {
      kill(zor_, SIGKILL);
      waitpid(zor_, nullptr, 0);
    }
    WindowsRun::TearDown();
  }

  // zor.exe started in the background, its keys from the window.
  // With `wine_args`, Wine runs those instead (start and its arguments).
  void Start(std::vector<std::string> wine_args = {}) {
    std::ofstream(dir_ / "zor.pal", std::ios::binary) << ReadFile(std::string(ZOR_DATA) + "/zor.pal");
    std::vector<std::string> env = wine->Env();
    // The test's folder as Wine names it, on its drive for the whole tree.
    std::string capture_dir = "Z:" + dir_.string();
    for (char& c : capture_dir) c = c == '/' ? '\\' : c;
    env.insert(env.end(),
               {"ZOR_VIDEO=", "ZOR_RECORD=", "ZOR_FPS=", "ZOR_SCALE=", "ZOR_CAPTURE_DIR=" + capture_dir});
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (wine_args.empty()) wine_args = {WindowsExe()};
    std::vector<std::string> args = {"wine"};
    args.insert(args.end(), wine_args.begin(), wine_args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    const int spawned = posix_spawnp(&zor_, "wine", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
  }

  ProcessResult X(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"timeout", "-k", "5", "20"});
    return testing::RunProgram(argv, {"DISPLAY=" + wine->Display(), "LC_ALL=C.UTF-8"}, dir_.string(), "");
  }

  std::string WindowNamed(const std::string& title) {
    std::string id;
    WaitFor([&] {
      ProcessResult r = X({"xdotool", "search", "--name", "^" + title + "$"});
      id = r.out.substr(0, r.out.find('\n'));
      return r.exit_code == 0 && !id.empty();
    });
    return id;
  }

  Photo Photograph(const std::string& window) {
    Photo photo;
    ProcessResult r = X({"import", "-window", window, "-depth", "8", "ppm:-"});
    std::istringstream in(r.out);
    std::string magic;
    int max = 0;
    in >> magic >> photo.width >> photo.height >> max;
    in.get();
    photo.rgb.resize(static_cast<std::size_t>(photo.width) * photo.height * 3);
    in.read(reinterpret_cast<char*>(photo.rgb.data()), static_cast<std::streamsize>(photo.rgb.size()));
    if (magic != "P6" || max != 255 || !in) photo = {};
    return photo;
  }

  // The window's size, as "960x720".
  std::string Geometry(const std::string& window) {
    const ProcessResult r = X({"xdotool", "getwindowgeometry", window});
    const std::size_t at = r.out.find("Geometry: ");
    return at == std::string::npos ? "" : r.out.substr(at + 10, r.out.find('\n', at) - at - 10);
  }

  void Key(const std::string& window, const std::string& key) {
    X({"xdotool", "windowfocus", "--sync", window});
    X({"xdotool", "key", key});
  }

  // The exit status once zor.exe has ended, -1 when it has not in time.
  int ExitStatus(std::chrono::milliseconds limit) {
    int status = 0;
    if (!WaitFor([&] { return waitpid(zor_, &status, WNOHANG) == zor_; }, limit)) return -1;
    zor_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t zor_ = -1;
};

TEST_F(WindowsWindow, ShowsTheFireTakesAScreenshotThenKeepsTheClosingLinesUntilAKey) {
  Start();
  const std::string window = WindowNamed("zor \u2013 70 frames/s \u2013 Esc ends");
  ASSERT_FALSE(window.empty()) << "no window titled with the speed on " << wine->Display();
  std::string fault;
  EXPECT_TRUE(WaitFor([&] { return (fault = FireFault(Photograph(window))).empty(); })) << fault;

  // Ctrl+F5: a 1600x1200 PNG in ZOR_CAPTURE_DIR.
  Key(window, "ctrl+F5");
  std::string png;
  EXPECT_TRUE(WaitFor([&] { return (png = ReadFile((dir_ / "zor-0001.png").string())).size() > 1000; }));
  ASSERT_GE(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 16), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x06\x40\0\0\x04\xb0", 8)) << "not 1600x1200";

  // Alt+Enter: borderless over the whole 1280x1024 screen, the picture
  // 1280x960 in its middle with black above and below; again, back to the
  // window's own size.
  Key(window, "alt+Return");
  EXPECT_TRUE(WaitFor([&] { return Geometry(window) == "1280x1024"; })) << Geometry(window);
  EXPECT_TRUE(WaitFor([&] {
    const Photo screen = Photograph(window);
    fault = FireFault(Crop(screen, 0, 32, 1280, 960));
    if (fault.empty() &&
        !(AllBlack(Crop(screen, 0, 0, 1280, 32)) && AllBlack(Crop(screen, 0, 992, 1280, 32)))) {
      fault = "not black above and below the picture";
    }
    return fault.empty();
  })) << fault;
  Key(window, "alt+Return");
  EXPECT_TRUE(WaitFor([&] { return Geometry(window) == "960x720"; })) << Geometry(window);

  Key(window, "Escape");
  const std::string ended = WindowNamed("zor \u2013 ended, press a key");
  ASSERT_EQ(ended, window) << "the last screen's title";
  EXPECT_TRUE(WaitFor([&] { return (fault = ClosingFault(Photograph(window))).empty(); })) << fault;
  // The last screen stays until a key.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(ExitStatus(0ms), -1) << "ended before the key";
  Key(window, "a");
  EXPECT_EQ(ExitStatus(30s), 0);
}

// Started as Explorer starts it (a double-click, a shortcut, `start`), with
// no console of its own: the fire window opens alone, takes the keys, and
// the run ends with its last key. A console program would bring a console
// window of its own, which would take the keys first.
TEST_F(WindowsWindow, StartedWithoutAConsoleOpensTheWindowAlone) {
  const fs::path app = dir_ / "app";
  fs::create_directories(app);
  fs::copy_file(WindowsExe(), app / "zor.exe");
  fs::copy_file(std::string(ZOR_DATA) + "/zor.pal", app / "zor.pal");
  Start({"start", "/wait", "/unix", (app / "zor.exe").string()});
  const std::string window = WindowNamed("zor \u2013 70 frames/s \u2013 Esc ends");
  ASSERT_FALSE(window.empty()) << "no window on " << wine->Display();
  // No other window with a name: no console.
  const ProcessResult listed = X({"xdotool", "search", "--onlyvisible", "--name", "."});
  std::istringstream ids(listed.out);
  for (std::string id; std::getline(ids, id);) {
    if (id == window) continue;
    EXPECT_EQ(X({"xdotool", "getwindowname", id}).out, "\n") << "another window: " << id;
  }
  Key(window, "Escape");
  ASSERT_EQ(WindowNamed("zor \u2013 ended, press a key"), window);
  Key(window, "a");
  EXPECT_EQ(ExitStatus(30s), 0);
}

// Esc in full screen: the last screen is back in the window, where its
// title asks for the key.
TEST_F(WindowsWindow, TheLastScreenLeavesFullScreen) {
  Start();
  const std::string window = WindowNamed("zor \u2013 70 frames/s \u2013 Esc ends");
  ASSERT_FALSE(window.empty()) << "no window on " << wine->Display();
  Key(window, "alt+Return");
  ASSERT_TRUE(WaitFor([&] { return Geometry(window) == "1280x1024"; })) << Geometry(window);
  Key(window, "Escape");
  ASSERT_EQ(WindowNamed("zor \u2013 ended, press a key"), window);
  EXPECT_TRUE(WaitFor([&] { return Geometry(window) == "960x720"; })) << Geometry(window);
  Key(window, "a");
  EXPECT_EQ(ExitStatus(30s), 0);
}

// Closing the window (Alt+F4 sends the close) ends the run, with status 0.
TEST_F(WindowsWindow, ClosingTheWindowEndsTheRun) {
  Start();
  const std::string window = WindowNamed("zor \u2013 70 frames/s \u2013 Esc ends");
  ASSERT_FALSE(window.empty()) << "no window on " << wine->Display();
  Key(window, "alt+F4");
  EXPECT_EQ(ExitStatus(30s), 0);
}

// The frame a screenshot holds (1600x1200, each frame pixel 2.5 columns
// across and 3 rows down) as the window's 640x400 XRGB8888 pixels; empty
// when the file is no such screenshot.
std::vector<uint32_t> ScreenshotFrame(const testing::Png& png) {
  if (!png.error.empty() || png.width != 1600 || png.height != 1200 || png.bit_depth != 8) return {};
  std::vector<uint32_t> xrgb(static_cast<std::size_t>(Frame::kWidth) * Frame::kHeight);
  for (int y = 0; y < Frame::kHeight; ++y) {
    for (int x = 0; x < Frame::kWidth; ++x) {
      const uint8_t index = png.pixels[static_cast<std::size_t>((3 * y + 1) * 1600 + (5 * x + 2) / 2)];
      if (static_cast<std::size_t>(index) >= png.palette.size()) return {};
      const host::Rgb8 c = png.palette[index];
      xrgb[static_cast<std::size_t>(y) * Frame::kWidth + x] = 0xFF000000u | c.r << 16 | c.g << 8 | c.b;
    }
  }
  return xrgb;
}

// What is wrong with a photo of the window while it shows `frame` (640x400
// XRGB8888), "" when nothing: black around the 4:3 picture, and in it the
// frame as the window scales it. Sharp: every pixel is what a scaler that
// makes the whole picture at once makes of the frame. Whole 320x240 steps
// (GDI's nearest pixel, which may round either way at a block's edge): each
// window pixel is one of the frame pixels it covers, and the one at the
// middle of each frame pixel's block is that pixel. With `box`, the window
// pixels that differ lie in [box[0], box[2]) x [box[1], box[3]).
std::string ShownFrameFault(const Photo& photo, const std::vector<uint32_t>& frame, bool integer,
                            std::array<int, 4>* box = nullptr) {
  if (photo.width == 0) return "no photograph";
  int w = std::min(photo.width, photo.height * 4 / 3), h = w * 3 / 4;
  if (integer) {
    const int steps = std::min(photo.width / 320, photo.height / 240);
    w = steps * 320;
    h = steps * 240;
  }
  const int left = (photo.width - w) / 2, top = (photo.height - h) / 2;
  host::SharpScaler scaler;
  if (!integer) {
    scaler.Resize(w, h);
    int first = 0, last = 0;
    scaler.Scale(frame.data(), &first, &last);
  }
  const auto at = [&](int x, int y) { return frame[static_cast<std::size_t>(y) * Frame::kWidth + x]; };
  const auto shown = [&](int x, int y) {
    const uint8_t* p = photo.At(x, y);
    return 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
  };
  // The rows that differ, and the first pixel that does.
  int bad_rows = 0, first_row = -1, last_row = -1;
  std::string first_pixel;
  const auto wrong = [&](int x, int y, uint32_t want) {
    if (last_row != y) ++bad_rows;
    if (box != nullptr) {
      if (first_row < 0) *box = {x, y, x + 1, y + 1};
      *box = {std::min((*box)[0], x), std::min((*box)[1], y), std::max((*box)[2], x + 1), y + 1};
    }
    if (first_row < 0) {
      first_row = y;
      char text[96];
      std::snprintf(text, sizeof text, "%d,%d is %06X, not %06X", x, y, shown(x, y) & 0xFFFFFFu,
                    want & 0xFFFFFFu);
      first_pixel = text;
    }
    last_row = y;
  };
  for (int y = 0; y < photo.height; ++y) {
    for (int x = 0; x < photo.width; ++x) {
      const int px = x - left, py = y - top;
      if (px < 0 || px >= w || py < 0 || py >= h) {
        if (shown(x, y) != 0xFF000000u) wrong(x, y, 0xFF000000u);
        continue;
      }
      if (!integer) {
        const uint32_t want = scaler.Pixels()[static_cast<std::size_t>(py) * w + px];
        if (shown(x, y) != want) wrong(x, y, want);
        continue;
      }
      // The frame pixels this window pixel covers.
      const int fx0 = px * Frame::kWidth / w, fx1 = ((px + 1) * Frame::kWidth - 1) / w;
      const int fy0 = py * Frame::kHeight / h, fy1 = ((py + 1) * Frame::kHeight - 1) / h;
      const bool middle_x = px == (2 * fx0 + 1) * w / (2 * Frame::kWidth);
      const bool middle_y = py == (2 * fy0 + 1) * h / (2 * Frame::kHeight);
      bool covered = false;
      for (int fy = fy0; fy <= fy1 && !covered; ++fy) {
        for (int fx = fx0; fx <= fx1 && !covered; ++fx) covered = shown(x, y) == at(fx, fy);
      }
      if (!covered || (middle_x && middle_y && shown(x, y) != at(fx0, fy0))) wrong(x, y, at(fx0, fy0));
    }
  }
  if (bad_rows == 0) return "";
  return std::to_string(bad_rows) + " window rows differ, from " + std::to_string(first_row) + " to " +
         std::to_string(last_row) + "; the first pixel " + first_pixel;
}

// After many frames of which the window made and drew again only the rows
// that changed (the fire's band), the picture is still the frame on the
// screen, pixel for pixel: held with Pause, the screenshot gives that frame,
// and the photo must be it as the window scales it. A row left out shows as
// old flames, a band misplaced at a scale that is no whole number as wrong
// blends. The window is resized first where the case asks, so that the
// partial frames come after a picture made anew at its new size; and once
// more while held, where the whole picture is made again from the frame.
// Full screen is a picture twice the frame's width, its columns copies. At
// 560 frames a second the window shows one frame in eight, each changed
// from the one shown before it by eight steps of the fire.
TEST_F(WindowsWindow, TheHeldPictureIsTheShownFrameAfterManyPartialFrames) {
  const struct {
    const char* scale;
    int width, height;            // the window's
    int held_width, held_height;  // and its size once held
    const char* fps = "70";
  } cases[] = {{"integer", 960, 720, 1000, 600},     {"sharp", 960, 720, 1000, 600},
               {"sharp", 1000, 600, 960, 720},       {"integer", 1280, 1024, 960, 720},
               {"sharp", 1280, 1024, 960, 720},      {"integer", 960, 720, 1000, 600, "560"},
               {"sharp", 1000, 600, 960, 720, "560"}};
  // The screen's size is full screen's (Alt+Enter), which leaves for the
  // window's own 960x720; any other size is the window's, given by X.
  const auto resize = [&](const std::string& window, int width, int height) {
    if ((width == 1280 && height == 1024) || Geometry(window) == "1280x1024") {
      Key(window, "alt+Return");
    } else {
      X({"xdotool", "windowsize", window, std::to_string(width), std::to_string(height)});
    }
  };
  for (const auto& c : cases) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(std::string(c.scale) + " at " + size + ", " + c.fps + " frames/s");
    fs::remove(dir_ / "zor-0001.png");
    Start({WindowsExe(), "--scale", c.scale, "--fps", c.fps});
    const std::string window = WindowNamed("zor \u2013 " + std::string(c.fps) + " frames/s \u2013 Esc ends");
    ASSERT_FALSE(window.empty()) << "no window on " << wine->Display();
    if (Geometry(window) != size) resize(window, c.width, c.height);
    ASSERT_TRUE(WaitFor([&] { return Geometry(window) == size; })) << Geometry(window);
    // Ten photos in a row, each unlike the one before: the fire runs, drawn
    // in part frame after frame.
    Photo before = Photograph(window);
    int changes = 0;
    EXPECT_TRUE(WaitFor([&] {
      Photo now = Photograph(window);
      changes += now.width == c.width && now.height == c.height && now.rgb != before.rgb;
      before = std::move(now);
      return changes >= 10;
    })) << "the picture changed "
        << changes << " times in a minute";
    Key(window, "Pause");
    ASSERT_EQ(WindowNamed("zor \u2013 paused \u2013 Esc ends"), window);
    // Held: a frame on its way when the key came is drawn, then nothing.
    ASSERT_TRUE(WaitFor([&] {
      Photo now = Photograph(window);
      const bool still = !now.rgb.empty() && now.rgb == before.rgb;
      before = std::move(now);
      return still;
    })) << "the picture still changes while paused";
    Key(window, "ctrl+F5");
    std::vector<uint32_t> frame;
    ASSERT_TRUE(WaitFor([&] {
      return !(frame = ScreenshotFrame(testing::ReadPng((dir_ / "zor-0001.png").string()))).empty();
    })) << "no screenshot";
    // The frame has its flames: a comparison with a dark screen would show
    // nothing.
    const auto lit = std::count_if(frame.begin() + 300 * Frame::kWidth, frame.end(),
                                   [](uint32_t p) { return p != 0xFF000000u; });
    EXPECT_GT(lit, 100 * Frame::kWidth / 4) << "too few flames in the held frame";
    std::string fault = "no photograph";
    EXPECT_TRUE(WaitFor(
        [&] { return (fault = ShownFrameFault(Photograph(window), frame, *c.scale == 'i')).empty(); }, 20s))
        << fault;
    const std::string held_size = std::to_string(c.held_width) + "x" + std::to_string(c.held_height);
    resize(window, c.held_width, c.held_height);
    EXPECT_TRUE(WaitFor([&] { return Geometry(window) == held_size; })) << Geometry(window);
    EXPECT_TRUE(WaitFor(
        [&] {
          const Photo photo = Photograph(window);
          fault = photo.width == c.held_width && photo.height == c.held_height
                      ? ShownFrameFault(photo, frame, *c.scale == 'i')
                      : "a photo of " + std::to_string(photo.width) + "x" + std::to_string(photo.height);
          return fault.empty();
        },
        20s))
        << "held, at " << held_size << ": " << fault;
    Key(window, "alt+F4");
    EXPECT_EQ(ExitStatus(30s), 0);
  }
}

// The last screen, its text cursor blinking: every photo is the closing
// frame as the window scales it, or that with the cursor, which differs
// from it in one text cell alone; and both are seen. A cursor left standing
// (its rows not drawn again as it goes off) or a text row not drawn shows.
TEST_F(WindowsWindow, TheLastScreenIsTheClosingFrameWithItsCursorBlinking) {
  for (const char* scale : {"integer", "sharp"}) {
    SCOPED_TRACE(scale);
    const bool integer = *scale == 'i';
    fs::remove(dir_ / "zor-0001.png");
    Start({WindowsExe(), "--scale", scale});
    const std::string window = WindowNamed("zor \u2013 70 frames/s \u2013 Esc ends");
    ASSERT_FALSE(window.empty()) << "no window on " << wine->Display();
    std::string fault;
    EXPECT_TRUE(WaitFor([&] { return (fault = FireFault(Photograph(window))).empty(); })) << fault;
    Key(window, "Escape");
    ASSERT_EQ(WindowNamed("zor \u2013 ended, press a key"), window);
    Key(window, "ctrl+F5");
    std::vector<uint32_t> frame;
    ASSERT_TRUE(WaitFor([&] {
      return !(frame = ScreenshotFrame(testing::ReadPng((dir_ / "zor-0001.png").string()))).empty();
    })) << "no screenshot";
    // A text cell in the 960x720 window, and a pixel each way for the blend.
    const int cell_width = 8 * 960 / Frame::kWidth + 2, cell_height = 16 * 720 / Frame::kHeight + 2;
    bool off = false, on = false;
    fault = "";
    WaitFor(
        [&] {
          const Photo photo = Photograph(window);
          if (photo.width != 960 || photo.height != 720) return false;
          std::array<int, 4> box{};
          const std::string differ = ShownFrameFault(photo, frame, integer, &box);
          if (differ.empty()) {
            off = true;
          } else if (box[2] - box[0] <= cell_width && box[3] - box[1] <= cell_height) {
            on = true;
          } else {
            fault = differ;
          }
          return (off && on) || !fault.empty();
        },
        20s);
    EXPECT_EQ(fault, "");
    EXPECT_TRUE(off) << "never the closing frame alone";
    EXPECT_TRUE(on) << "never the cursor";
    Key(window, "a");
    EXPECT_EQ(ExitStatus(30s), 0);
  }
}

// ---------------------------------------------------------------------------
// zor.exe in the console: Wine's console in a tmux pane, which Wine uses
// when it is started from a terminal.

// The shipped palette's colours as the PC shows them: each 8-bit component
// taken to the DAC's 6 bits, rounded, and widened back.
std::set<std::tuple<int, int, int>> ShippedColours() {
  std::istringstream in(ReadFile(std::string(ZOR_DATA) + "/zor.pal"));
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(in, line);
  std::set<std::tuple<int, int, int>> colours;
  auto shown = [](int c) {
    const int dac = (126 * c + 255) / 510;
    return (dac << 2) | (dac >> 4);
  };
  int r = 0, g = 0, b = 0;
  while (in >> r >> g >> b) colours.insert({shown(r), shown(g), shown(b)});
  return colours;
}

class WindowsConsole : public WindowsRun {
 protected:
  void SetUp() override {
    WindowsRun::SetUp();
    std::ofstream(dir_ / "zor.pal", std::ios::binary) << ReadFile(std::string(ZOR_DATA) + "/zor.pal");
    tmux_ = std::make_unique<testing::TmuxServer>(dir_);
  }
  void TearDown() override {
    tmux_.reset();
    WindowsRun::TearDown();
  }

  // A pane of `columns` x `rows` whose shell runs zor.exe in Wine's console
  // with these variables, records its exit status and the terminal's
  // settings before and after, then stays as the run left it.
  // `launcher` comes before zor.com on Wine's command line (cmd /c ...).
  void Start(int columns, int rows, const std::vector<std::string>& env, const std::string& launcher = "") {
    std::ofstream script(dir_ / "run.sh");
    script << "cd '" << dir_.string() << "'\n"
           << "stty -g > before\n"
           << "printf '\\033]2;the shell title\\007'\n"
           << "unset ZOR_RECORD ZOR_FPS COLORTERM LC_ALL LC_CTYPE\n"
           // Ctrl+C reaches the pane's whole process group: the shell lives
           // on to record the end (its child still gets the signal).
           << "trap : INT\n";
    std::vector<std::string> all = wine->Env();
    all.insert(all.end(), {"ZOR_VIDEO=terminal", "COLORTERM=truecolor"});
    all.insert(all.end(), env.begin(), env.end());
    for (const std::string& e : all) {
      const std::size_t eq = e.find('=');
      script << "export " << e.substr(0, eq) << "='" << e.substr(eq + 1) << "'\n";
    }
    script << "wine " << launcher << "'" << WindowsCom() << "'\n"
           << "echo $? > status\n"
           << "stty -g > after\n"
           << "touch done\n"
           << "exec sleep 1000\n";
    script.close();
    ASSERT_EQ(tmux_->Start(columns, rows, "sh " + (dir_ / "run.sh").string(), false), "");
  }

  std::string Tmux(std::vector<std::string> args) { return tmux_->Out(std::move(args)); }
  std::string Display(const std::string& format) { return tmux_->Display(format); }
  std::vector<std::string> PaneLines() { return tmux_->Lines(); }
  bool Over() const { return fs::exists(dir_ / "done"); }
  std::string Status() {
    const std::string s = ReadFile((dir_ / "status").string());
    return s.substr(0, s.find('\n'));
  }

  // What is wrong with the fire in a pane of `columns` x `rows`, "" when
  // nothing: flames in half blocks along the bottom, in 24-bit colours of
  // the palette only, nothing lit in the upper half.
  std::string PaneFireFault(int columns, int rows) {
    const testing::Capture pane = testing::ParseCapture(Tmux({"capture-pane", "-p", "-e"}));
    if (!pane.rgb) return "no 24-bit colour";
    const int lit_low = testing::FieryCells(pane, rows * 3 / 4, rows - 1);
    if (lit_low < columns) return "few flames along the bottom: " + std::to_string(lit_low);
    if (const int lit_high = testing::FieryCells(pane, 0, rows / 2 - 1); lit_high != 0) {
      return std::to_string(lit_high) + " cells lit in the upper half";
    }
    static const std::set<std::tuple<int, int, int>> palette = ShippedColours();
    for (std::size_t row = 0; row < pane.rows.size(); ++row) {
      for (const testing::ShownCell& cell : pane.rows[row]) {
        for (const testing::Rgb& c : {cell.fg, cell.bg}) {
          if (c.r < 0 || palette.count({c.r, c.g, c.b}) != 0) continue;
          return "row " + std::to_string(row) + ": " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                 std::to_string(c.b) + " is no colour of the palette";
        }
      }
    }
    return "";
  }

  // The terminal as the shell had it: its settings, the main screen, the
  // cursor shown, its own title.
  void ExpectTerminalPutBack() {
    EXPECT_FALSE(ReadFile((dir_ / "before").string()).empty());
    EXPECT_EQ(ReadFile((dir_ / "after").string()), ReadFile((dir_ / "before").string())) << "stty -g";
    EXPECT_EQ(Display("#{alternate_on} #{cursor_flag}"), "0 1") << "main screen, cursor shown";
    EXPECT_EQ(Display("#{pane_title}"), "the shell title");
  }

  std::unique_ptr<testing::TmuxServer> tmux_;
};

TEST_F(WindowsConsole, ShowsTheFireStepsTheSpeedAndLeavesTheClosingLines) {
  ASSERT_NO_FATAL_FAILURE(Start(100, 40, {}));
  std::string fault = "not started";
  EXPECT_TRUE(WaitFor([&] { return (fault = PaneFireFault(100, 40)).empty(); })) << fault;
  EXPECT_TRUE(WaitFor([&] { return Display("#{pane_title}") == "zor \u2013 70 frames/s \u2013 Esc ends"; }))
      << Display("#{pane_title}");
  Tmux({"send-keys", "C-F12"});
  EXPECT_TRUE(WaitFor([&] { return Display("#{pane_title}") == "zor \u2013 140 frames/s \u2013 Esc ends"; }))
      << Display("#{pane_title}");
  EXPECT_FALSE(Over()) << "a speed key ended the run";
  Tmux({"send-keys", "Escape"});
  ASSERT_TRUE(WaitFor([&] { return Over(); })) << Tmux({"capture-pane", "-p"});
  EXPECT_EQ(Status(), "0");
  const std::vector<std::string> lines = PaneLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "zor fire - The zor team - 2026");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "URL: https://zor.example.org/fire");
  ExpectTerminalPutBack();
}

// A line on standard error reads right in a console of another code page
// than UTF-8 (437, the old PC's), in any script.
TEST_F(WindowsConsole, LinesOnStandardErrorReadRightInAnyCodePage) {
  ASSERT_NO_FATAL_FAILURE(
      Start(100, 40, {"ZOR_RECORD=Flamm\u00e9-\u706b.txt"}, "cmd /c chcp 437 '>nul' '&' "));
  ASSERT_TRUE(WaitFor([&] { return Over(); })) << Tmux({"capture-pane", "-p"});
  EXPECT_EQ(Status(), "2");
  const std::vector<std::string> lines = PaneLines();
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], "zor: ZOR_RECORD=Flamm\u00e9-\u706b.txt does not name a .gif or .png file");
}

// Without zor.pal the fatal report waits for its key on the console, and
// is left there with the line on standard error after it, each in its place.
TEST_F(WindowsConsole, LeavesTheFatalReportAndTheLineAfterIt) {
  fs::remove(dir_ / "zor.pal");
  ASSERT_NO_FATAL_FAILURE(Start(100, 40, {}));
  // On the graphics screen, at the top of the picture.
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> lines = PaneLines();
    return std::find(lines.begin(), lines.end(), "Hit any key to return to system") != lines.end();
  })) << Tmux({"capture-pane", "-p"});
  EXPECT_FALSE(Over()) << "ended before the key";
  Tmux({"send-keys", "x"});
  ASSERT_TRUE(WaitFor([&] { return Over(); })) << Tmux({"capture-pane", "-p"});
  EXPECT_EQ(Status(), "1") << "a fatal report";
  const std::vector<std::string> lines = PaneLines();
  // As the Linux terminal leaves them.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "File not found in module ZOR      at address 1C5A:0027");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Hit any key to return to system");
  EXPECT_EQ(lines[4].rfind("zor: there is no zor.pal in Z:", 0), 0u) << lines[4];
  ExpectTerminalPutBack();
}

// The window started from the console: once it closes, the closing lines
// go on to the console, as they go on to the terminal on Linux.
TEST_F(WindowsConsole, TheWindowLeavesTheClosingLinesInTheConsole) {
  ASSERT_NO_FATAL_FAILURE(Start(100, 40, {"ZOR_VIDEO=window"}));
  auto x = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"timeout", "-k", "5", "20"});
    return testing::RunProgram(argv, {"DISPLAY=" + wine->Display(), "LC_ALL=C.UTF-8"}, dir_.string(), "");
  };
  auto window_named = [&](const std::string& title) {
    std::string id;
    WaitFor([&] {
      const ProcessResult r = x({"xdotool", "search", "--name", "^" + title + "$"});
      id = r.out.substr(0, r.out.find('\n'));
      return r.exit_code == 0 && !id.empty();
    });
    return id;
  };
  const std::string window = window_named("zor \u2013 70 frames/s \u2013 Esc ends");
  ASSERT_FALSE(window.empty()) << "no window on " << wine->Display();
  x({"xdotool", "windowfocus", "--sync", window});
  x({"xdotool", "key", "Escape"});
  ASSERT_EQ(window_named("zor \u2013 ended, press a key"), window);
  EXPECT_FALSE(Over()) << "ended before the key";
  x({"xdotool", "windowfocus", "--sync", window});
  x({"xdotool", "key", "a"});
  ASSERT_TRUE(WaitFor([&] { return Over(); })) << Tmux({"capture-pane", "-p"});
  EXPECT_EQ(Status(), "0");
  const std::vector<std::string> lines = PaneLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "zor fire - The zor team - 2026");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "URL: https://zor.example.org/fire");
}

// Ctrl+C ends the run through its normal end: the recording is complete,
// the console put back, and the process ends as Ctrl+C ends one on Windows
// (STATUS_CONTROL_C_EXIT, C000013Ah, of which the shell sees the low byte).
TEST_F(WindowsConsole, CtrlCCompletesTheRecording) {
  ASSERT_NO_FATAL_FAILURE(Start(100, 40, {"ZOR_RECORD=run.gif"}));
  std::string fault = "not started";
  ASSERT_TRUE(WaitFor([&] { return (fault = PaneFireFault(100, 40)).empty(); })) << fault;
  Tmux({"send-keys", "C-c"});
  ASSERT_TRUE(WaitFor([&] { return Over(); })) << Tmux({"capture-pane", "-p"});
  EXPECT_EQ(Status(), std::to_string(0x3A));
  std::string error;
  const std::vector<testing::GifFrame> frames = testing::ReadGif((dir_ / "run.gif").string(), &error);
  EXPECT_EQ(error, "");
  EXPECT_GT(frames.size(), 10u);
  // Nothing left beside it.
  int hidden = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) hidden += entry.path().filename().string()[0] == '.';
  EXPECT_EQ(hidden, 0);
  ExpectTerminalPutBack();
}

// At one frame in 100 s Ctrl+C ends the run at once too, while the PC waits
// for its second frame: within the deadline, with the recording complete.
TEST_F(WindowsConsole, CtrlCEndsASlowRunAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Start(100, 40, {"ZOR_RECORD=run.gif", "ZOR_FPS=0.01"}));
  // The first picture drawn: the PC then waits for the second.
  EXPECT_TRUE(WaitFor([&] {
    return Display("#{pane_title}") == "zor \u2013 0.01 frames/s \u2013 Esc ends" &&
           testing::ParseCapture(Tmux({"capture-pane", "-p", "-e"})).rgb;
  })) << Tmux({"capture-pane", "-p"});
  Tmux({"send-keys", "C-c"});
  ASSERT_TRUE(WaitFor([&] { return Over(); }, 20s)) << "still running 20 s after Ctrl+C";
  EXPECT_EQ(Status(), std::to_string(0x3A));
  std::string error;
  EXPECT_GE(testing::ReadGif((dir_ / "run.gif").string(), &error).size(), 1u) << error;
  ExpectTerminalPutBack();
}

// A run killed while it records leaves the folder as it was: the file it
// was writing was marked for deletion as it was made, so the system removes
// it with the process's handles.
TEST_F(WindowsRun, AKilledRecordingLeavesNothingBehind) {
  std::ofstream(dir_ / "zor.pal", std::ios::binary) << ReadFile(std::string(ZOR_DATA) + "/zor.pal");
  auto names = [&] {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.insert(entry.path().filename().string());
    return found;
  };
  const std::set<std::string> before = names();
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.push_back(*e);
  for (const std::string& e : wine->Env()) environment.push_back(e);
  environment.insert(environment.end(), {"ZOR_VIDEO=none", "ZOR_FPS=70", "ZOR_RECORD=run.png"});
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Keys from a pipe that stays open: the run goes on until it is killed.
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
  posix_spawn_file_actions_adddup2(&actions, keys[0], 0);
  posix_spawn_file_actions_addclose(&actions, keys[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string exe = WindowsCom();
  std::vector<std::string> args = {"wine", exe};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t zor = -1;
  const int spawned = posix_spawnp(&zor, "wine", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(keys[0]);
  ASSERT_EQ(spawned, 0);
  // Its hidden file appears beside the target, and grows.
  std::string hidden;
  EXPECT_TRUE(WaitFor([&] {
    for (const std::string& name : names()) {
      if (name[0] == '.' && fs::file_size(dir_ / name) > 0) hidden = name;
    }
    return !hidden.empty();
  })) << "no hidden file while recording";
  kill(zor, SIGKILL);
  waitpid(zor, nullptr, 0);
  close(keys[1]);
  EXPECT_TRUE(WaitFor([&] { return names() == before; }))
      << "left behind: " << (names().size() - before.size());
}

}  // namespace
}  // namespace zor

// Without Wine or the build the tests are skipped (status 77), or failed in CI.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (const std::string missing = zor::Missing(); !missing.empty()) {
    std::printf("windows tests: %s\n", missing.c_str());
    return zor::InCi() ? 1 : 77;
  }
  zor::wine = new zor::WinePrefix;
  ::testing::AddGlobalTestEnvironment(zor::wine);
  return RUN_ALL_TESTS();
}
