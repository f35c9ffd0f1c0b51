// zor.exe, the Windows build (make windows), run under Wine: the same
// outcomes as the Linux build's for the same palette files and keys. One
// Wine prefix serves every case; it is made in the test's own temporary
// folder, never in $HOME.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/process.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

std::string WindowsExe() {
  const char* exe = std::getenv("ZOR_WINDOWS_EXE");
  return exe != nullptr && *exe != '\0' ? exe : ZOR_WINDOWS_EXE;
}

// What the tests need and this machine may lack; "" when all is there.
std::string Missing() {
  if (!fs::exists(WindowsExe())) return WindowsExe() + " is missing (make windows builds it)";
  if (testing::RunProgram({"sh", "-c", "command -v wine && command -v wineserver"}, {}, "/", "").exit_code !=
      0) {
    return "wine is missing (make setup installs it)";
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
    // The server first, kept up for every run, so that no run starts one of
    // its own (a server keeps the standard handles it was started with, and
    // a run's output would then never end). The prefix's set-up then takes
    // several seconds.
    ASSERT_EQ(Tool({"wineserver", "-p"}).exit_code, 0);
    ProcessResult boot = Tool({"wineboot", "-i"});
    ASSERT_EQ(boot.exit_code, 0) << boot.err;
  }
  void TearDown() override {
    if (top_.empty()) return;
    Tool({"wineserver", "-k"});
    Tool({"wineserver", "-w"});
    fs::remove_all(top_);
  }

  std::vector<std::string> Env() const {
    return {"WINEPREFIX=" + (top_ / "prefix").string(), "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml=", "DISPLAY=", "WAYLAND_DISPLAY="};
  }

 private:
  // A Wine tool in the prefix, its output thrown away.
  ProcessResult Tool(const std::vector<std::string>& argv) {
    std::string command = "exec";
    for (const std::string& a : argv) command += " '" + a + "'";
    return testing::RunProgram({"sh", "-c", command + " >/dev/null 2>&1"}, Env(), top_.string(), "");
  }

  fs::path top_;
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
    return testing::RunProgram({"wine", WindowsExe()}, all, dir_.string(), input);
  }

  fs::path dir_;
};

// Wine's names for this machine's folders ("Z:\tmp\x") as Linux names
// them ("/tmp/x").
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

std::string ReadFile(const std::string& path) {
  std::stringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

// Each palette file, or what stands in its place, gives the same report (or
// none) and the same exit status on both builds. A fault of the Windows
// half's error mapping shows here as another message.
TEST_F(WindowsRun, PaletteOutcomesAreTheLinuxBuilds) {
  struct Case {
    const char* what;
    std::string palette;  // "" for no zor.pal; "<dir>" for a folder in its place
    const char* report;   // a part of the report both must give; "" for none
  };
  const Case cases[] = {
      {"the shipped palette", ReadFile(std::string(ZOR_DATA) + "/zor.pal"), ""},
      {"no palette file", "", "File not found in module ZOR"},
      {"a folder in its place", "<dir>", "Path/File access error"},
      {"a component too large", "JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n40000 0 0\r\n", "Overflow"},
      {"entries missing", "JASC-PAL\r\n0100\r\n3\r\n1 2 3\r\n", "Input past end of file"},
      {"a 1Ah byte and a bare LF",
       "JASC-PAL\r\n0100\r\n1\r\n\x1a"
       "1 2 3\n",
       "Input past end of file"},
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
    EXPECT_EQ(windows_run.exit_code, 0) << windows_run.err;
    EXPECT_EQ(windows_run.exit_code, linux_run.exit_code);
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
  const ProcessResult fps = RunWindows("\x1b", {"ZOR_FPS=fast"});
  EXPECT_EQ(fps.exit_code, 2);
  EXPECT_NE(fps.err.find("ZOR_FPS=fast is not a speed"), std::string::npos) << fps.err;
  const ProcessResult video = RunWindows("\x1b", {"ZOR_VIDEO=teletype"});
  EXPECT_EQ(video.exit_code, 2);
  EXPECT_NE(video.err.find("ZOR_VIDEO=teletype is not a known video host"), std::string::npos) << video.err;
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
