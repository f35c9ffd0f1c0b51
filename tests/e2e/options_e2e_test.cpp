// Whole runs of build/zor with its settings given as options: the same
// recording as the environment's variables make, the option winning over its
// variable, and a palette named on the command line read as the PC's zor.pal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/gif_frames.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/process.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;

// The program's own variables, emptied (as good as unset) unless a run sets them.
const std::vector<std::string> kNoSettings = {
    "ZOR_VIDEO=", "ZOR_RECORD=", "ZOR_FPS=", "ZOR_SCALE=", "ZOR_TERMINAL_GRAPHICS=", "ZOR_CAPTURE_DIR="};

class OptionsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zor-options-e2e-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the demo in `folder` with the clock held, the arguments after the
  // program's name and the variables in `env` over none of its own.
  ProcessResult Run(const fs::path& folder, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {}) {
    std::vector<std::string> environment = env;
    for (const std::string& unset : kNoSettings) {
      if (std::none_of(env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(unset); }))
        environment.push_back(unset);
    }
    environment.push_back("TZ=UTC");
    environment.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
    std::vector<std::string> argv = {"faketime", "-f", "2026-01-01 01:00:00", ZOR_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::RunProgram(argv, environment, folder.string(), "ab\x1b");
  }

  fs::path dir_;
};

using testing::ReadFile;

TEST_F(OptionsRun, OptionsRecordTheSameBytesAsTheirVariablesAndWinOverThem) {
  fs::copy_file(fs::path(ZOR_DATA) / "zor.pal", dir_ / "zor.pal");
  const ProcessResult by_variables =
      Run(dir_, {}, {"ZOR_VIDEO=none", "ZOR_FPS=35", "ZOR_RECORD=" + (dir_ / "env.png").string()});
  ASSERT_EQ(by_variables.exit_code, 0) << by_variables.err;
  const std::string wanted = ReadFile(dir_ / "env.png");
  ASSERT_FALSE(wanted.empty());
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* target;
  };
  const Case cases[] = {
      {{"--video", "none", "--fps", "35", "--record", "opt.png"}, {}, "opt.png"},
      {{"--video=none", "--fps=35", "--record=eq.png"}, {}, "eq.png"},
      // Each option in place of a variable that says otherwise.
      {{"--video=none", "--fps", "35", "--record=over.png"},
       {"ZOR_VIDEO=window", "ZOR_FPS=max", "ZOR_RECORD=" + (dir_ / "not.gif").string()},
       "over.png"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Run(dir_, c.args, c.env);
    EXPECT_EQ(r.exit_code, 0) << c.target << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.target;
    EXPECT_TRUE(ReadFile(dir_ / c.target) == wanted) << c.target << " differs from the variables' recording";
  }
  EXPECT_FALSE(fs::exists(dir_ / "not.gif")) << "the variable's recording was made too";

  // A bad value of an option: its own message, status 2, and no run.
  const ProcessResult bad = Run(dir_, {"--video=none", "--fps", "fast", "--record=bad.png"}, {"ZOR_FPS=35"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.err,
            "zor: --fps=fast is not a speed (a number of frames a second from 0.01 to 1000000, or max)\n");
  EXPECT_FALSE(fs::exists(dir_ / "bad.png"));
}

TEST_F(OptionsRun, APaletteNamedIsThePcsZorPal) {
  // Every entry green: a run in these colours cannot be mistaken for the
  // default ones or the shipped palette's.
  std::string green = "JASC-PAL\r\n0100\r\n256\r\n";
  for (int i = 0; i < 256; ++i) green += "0 255 0\r\n";
  const fs::path empty = dir_ / "no-palette-here";
  const fs::path beside = dir_ / "own";
  fs::create_directories(empty);
  fs::create_directories(beside);
  std::ofstream(dir_ / "mine.pal", std::ios::binary) << green;
  std::ofstream(beside / "zor.pal", std::ios::binary) << green;
  // The same run with the palette as the folder's own zor.pal.
  const ProcessResult own = Run(beside, {"--video=none", "--record=pal.gif"});
  ASSERT_EQ(own.exit_code, 0) << own.err;
  const std::string wanted = ReadFile(beside / "pal.gif");
  std::string error;
  const std::vector<testing::GifFrame> frames = testing::ReadGif((beside / "pal.gif").string(), &error);
  ASSERT_EQ(error, "");
  ASSERT_GE(frames.size(), 3u);
  for (std::size_t i = 0; i < 256; ++i)
    ASSERT_EQ(frames[0].colours.at(i), (std::array<uint8_t, 3>{0, 255, 0})) << "colour " << i;

  const std::string mine = (dir_ / "mine.pal").string();
  const std::vector<std::string> forms[] = {
      {"--video=none", "--palette=" + mine, "--record=pal.gif"},
      {"--video", "none", "--palette", mine, "--record", "pal.gif"},
      {"--video=none", "--record=pal.gif", mine},  // a lone .pal file
  };
  for (const std::vector<std::string>& args : forms) {
    fs::remove(empty / "pal.gif");
    const ProcessResult r = Run(empty, args);
    EXPECT_EQ(r.exit_code, 0) << args.back() << ": " << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ReadFile(empty / "pal.gif") == wanted)
        << args.back() << ": not the fire in mine.pal's colours";
  }
  EXPECT_EQ(ReadFile(dir_ / "mine.pal"), green) << "the palette is only read";

  // A palette that cannot be read is told by the name given, before any run.
  const ProcessResult missing = Run(empty, {"--video=none", "--record=x.gif", (dir_ / "gone.pal").string()});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.err,
            "zor: cannot read the palette " + (dir_ / "gone.pal").string() + ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(empty / "x.gif"));
}

}  // namespace
}  // namespace zor
