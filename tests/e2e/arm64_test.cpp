// The 64-bit ARM package (make package ARCH=arm64) as a Raspberry Pi or an
// ARM server would run it, here under user-mode emulation: its program is
// an AArch64 one, its dependencies exist for arm64, its headless recordings
// and reports are byte for byte the x86-64 build's, and its terminal host
// draws the fire in a real terminal (tmux).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/process.h"
#include "tests/e2e/terminal_capture.h"
#include "tests/e2e/tmux.h"
#include "tests/support/temp_folder.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::RunProgram;

constexpr char kOneAm[] = "2026-01-01 01:00:00";
constexpr char kFaketimeArm64[] = "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1";

using testing::InCi;
using testing::ReadFile;
using testing::WaitFor;

// The package make test builds beside the native tree; ZOR_ARM64_DEB names another.
std::string PackagePath() {
  const char* named = std::getenv("ZOR_ARM64_DEB");
  return named != nullptr && *named != '\0' ? named : ZOR_ARM64_DEB;
}

// Why the package cannot be tried here, or "" when it can.
std::string Missing() {
#if !defined(__x86_64__)
  return "the arm64 package is checked against the x86-64 build, and this is not one";
#else
  if (RunProgram({"sh", "-c", "command -v qemu-aarch64"}, {}, "/", "").exit_code != 0) {
    return "qemu-aarch64 is missing (tools/install-deps cross-arm64)";
  }
  if (!fs::exists(kFaketimeArm64)) return "libfaketime:arm64 is missing (tools/install-deps cross-arm64)";
  if (!fs::exists(PackagePath())) return PackagePath() + " is missing (make test builds it: mk/arm64.mk)";
  return "";
#endif
}

#define REQUIRE_PACKAGE()                                  \
  do {                                                     \
    if (const std::string why = Missing(); !why.empty()) { \
      if (InCi()) FAIL() << why;                           \
      GTEST_SKIP() << why;                                 \
    }                                                      \
  } while (false)

class Arm64Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Missing().empty()) return;
    unpacked_ = new testing::TempFolder;
    unpack_ = new ProcessResult(
        RunProgram({"dpkg-deb", "-x", PackagePath(), unpacked_->path().string()}, {}, "/", ""));
  }
  static void TearDownTestSuite() {
    delete unpacked_;
    delete unpack_;
    unpacked_ = nullptr;
    unpack_ = nullptr;
  }
  void SetUp() override {
    REQUIRE_PACKAGE();
    ASSERT_EQ(unpack_->exit_code, 0) << "dpkg-deb -x " << PackagePath() << ": " << unpack_->err;
  }

  static fs::path Program() { return unpacked_->path() / "usr/bin/zor"; }

  // The packaged program under qemu-aarch64 with the clock held at one
  // o'clock (libfaketime for arm64, preloaded in the guest alone), run in
  // `dir` with these variables and keys on standard input.
  static ProcessResult RunArm(const fs::path& program, const fs::path& dir, std::vector<std::string> env,
                              const std::string& keys) {
    std::vector<std::string> argv = {"qemu-aarch64",
                                     "-E",
                                     std::string("LD_PRELOAD=") + kFaketimeArm64,
                                     "-E",
                                     std::string("FAKETIME=") + kOneAm,
                                     "-E",
                                     "FAKETIME_DONT_FAKE_MONOTONIC=1"};
    argv.push_back(program.string());
    env.push_back("TZ=UTC");
    return RunProgram(argv, env, dir.string(), keys);
  }
  // The x86-64 build the same way, under faketime.
  static ProcessResult RunNative(const fs::path& dir, std::vector<std::string> env, const std::string& keys) {
    env.insert(env.end(), {"TZ=UTC", "FAKETIME_DONT_FAKE_MONOTONIC=1"});
    return RunProgram({"faketime", "-f", kOneAm, ZOR_BINARY}, env, dir.string(), keys);
  }

  static testing::TempFolder* unpacked_;
  static ProcessResult* unpack_;
};

testing::TempFolder* Arm64Package::unpacked_ = nullptr;
ProcessResult* Arm64Package::unpack_ = nullptr;

TEST_F(Arm64Package, HoldsAnAarch64ProgramWhoseDependenciesDebianHasForArm64) {
  const std::string elf = ReadFile(Program());
  ASSERT_GT(elf.size(), 20u);
  EXPECT_EQ(elf.substr(0, 4),
            "\x7f"
            "ELF");
  EXPECT_EQ(static_cast<unsigned char>(elf[4]), 2) << "64-bit";
  // e_machine, little-endian: 183 is AArch64.
  EXPECT_EQ(static_cast<unsigned char>(elf[18]) | static_cast<unsigned char>(elf[19]) << 8, 183);

  const ProcessResult fields =
      RunProgram({"dpkg-deb", "-f", PackagePath(), "Architecture", "Depends"}, {}, "/", "");
  ASSERT_EQ(fields.exit_code, 0) << fields.err;
  EXPECT_NE(fields.out.find("Architecture: arm64"), std::string::npos) << fields.out;
  const std::size_t at = fields.out.find("Depends: ");
  ASSERT_NE(at, std::string::npos) << fields.out;
  std::stringstream depends(fields.out.substr(at + 9, fields.out.find('\n', at) - at - 9));
  std::string entry;
  int named = 0;
  while (std::getline(depends, entry, ',')) {
    std::stringstream words(entry);
    std::string package;
    words >> package;
    ++named;
    // apt knows an arm64 candidate for it in Debian's archive.
    const ProcessResult policy = RunProgram({"apt-cache", "policy", package + ":arm64"}, {}, "/", "");
    EXPECT_NE(policy.out.find("Candidate: "), std::string::npos) << package << ":arm64: " << policy.out;
    EXPECT_EQ(policy.out.find("Candidate: (none)"), std::string::npos)
        << package << ":arm64 has no candidate";
  }
  EXPECT_GE(named, 4) << fields.out;
}

// Headless, with the clock held: the same keys give the same recording, the
// same output and the same exit status on both machines.
struct RecordingCase {
  const char* name;
  const char* file;
  const char* keys;
};

class Arm64Recording : public Arm64Package, public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(Arm64Recording, IsByteForByteTheX86Builds) {
  const RecordingCase& c = GetParam();
  testing::TempFolder native, arm;
  for (const testing::TempFolder* dir : {&native, &arm}) {
    fs::copy_file(fs::path(ZOR_DATA) / "zor.pal", dir->path() / "zor.pal");
  }
  const std::vector<std::string> env = {"ZOR_VIDEO=none", std::string("ZOR_RECORD=") + c.file};
  const ProcessResult x86 = RunNative(native.path(), env, c.keys);
  const ProcessResult a64 = RunArm(Program(), arm.path(), env, c.keys);
  ASSERT_EQ(x86.exit_code, 0) << x86.err;
  EXPECT_EQ(a64.exit_code, x86.exit_code) << a64.err;
  EXPECT_EQ(a64.out, x86.out);
  EXPECT_EQ(a64.err, x86.err);
  const std::string recorded = ReadFile(native / c.file);
  ASSERT_GT(recorded.size(), 1000u);
  EXPECT_TRUE(ReadFile(arm / c.file) == recorded) << "the arm64 " << c.file << " differs from the x86-64 one";
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, Arm64Recording,
    ::testing::Values(RecordingCase{"gif", "run.gif", "abcdefghijklmnopqrstuvwxyz0123456789\x1b"},
                      RecordingCase{"apng", "run.png", "0123456789abcdefghij\x1b"},
                      RecordingCase{"apng_long", "long.png",
                                    "................................................................"
                                    "................................................................"
                                    "........................................\x1b"}),
    [](const auto& info) { return std::string(info.param.name); });

// The fatal reports: the same bytes and the same exit status as on x86-64,
// for a missing palette and for palettes that stop the run part way.
struct ReportCase {
  const char* name;
  const char* palette;  // nullptr: no zor.pal at all
};

class Arm64Report : public Arm64Package, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(Arm64Report, IsTheX86BuildsReportAndStatus) {
  const ReportCase& c = GetParam();
  // The program on its own, away from the package's /usr/share/zor, which
  // it would otherwise take for want of a zor.pal.
  testing::TempFolder alone, native, arm;
  fs::copy_file(Program(), alone.path() / "zor");
  for (const testing::TempFolder* dir : {&native, &arm}) {
    if (c.palette != nullptr) std::ofstream(dir->path() / "zor.pal", std::ios::binary) << c.palette;
  }
  const ProcessResult x86 = RunNative(native.path(), {"ZOR_VIDEO=none"}, "\x1b");
  const ProcessResult a64 = RunArm(alone.path() / "zor", arm.path(), {"ZOR_VIDEO=none"}, "\x1b");
  EXPECT_NE(x86.out.find(" in module ZOR"), std::string::npos)
      << "the x86-64 build gave no report: " << x86.out;
  EXPECT_EQ(a64.out, x86.out);
  // The lines on standard error name each run's own folder.
  auto folders_named_alike = [](std::string text, const fs::path& folder) {
    for (std::size_t at; (at = text.find(folder.string())) != std::string::npos;) {
      text.replace(at, folder.string().size(), "FOLDER");
    }
    return text;
  };
  EXPECT_EQ(folders_named_alike(a64.err, arm.path()), folders_named_alike(x86.err, native.path()));
  EXPECT_EQ(a64.exit_code, x86.exit_code);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, Arm64Report,
    ::testing::Values(ReportCase{"no_palette", nullptr},
                      ReportCase{"cut_off", "JASC-PAL\r\n0100\r\n256\r\n1 2 3\r\n"},
                      ReportCase{"not_a_number", "JASC-PAL\r\n0100\r\n256\r\n1 2 3\r\n2.5% 0 0\r\n"},
                      ReportCase{"too_large", "JASC-PAL\r\n0100\r\n256\r\n99999999 0 0\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// In a real terminal (a tmux pane of its own), the ARM program's terminal
// host draws the fire in half blocks and Esc leaves the closing lines.
TEST_F(Arm64Package, DrawsTheFireInATerminal) {
  ZOR_REQUIRE_TOOLS("tmux");
  testing::TempFolder dir;
  fs::copy_file(fs::path(ZOR_DATA) / "zor.pal", dir.path() / "zor.pal");
  std::ofstream(dir.path() / "run.sh") << "cd '" << dir.path().string() << "'\n"
                                       << "export LANG=C.UTF-8 ZOR_VIDEO=terminal COLORTERM=truecolor\n"
                                       << "unset ZOR_RECORD\n"
                                       << "qemu-aarch64 '" << Program().string() << "'\n"
                                       << "echo $? > status\nexec sleep 1000\n";
  // Every byte the pane is sent goes to "sent", for the palette colours the
  // program gives the terminal.
  testing::TmuxServer tmux(dir.path());
  ASSERT_EQ(tmux.Start(80, 30, "sh " + (dir / "run.sh")), "");

  // Flames along the bottom of the pane.
  const bool fire = WaitFor([&] { return testing::FieryCells(tmux.Cells(), 22, 29) > 80; });
  ASSERT_TRUE(fire) << "tmux's pane never showed the ARM program's fire:\n" << tmux.Text();
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir.path() / "status").empty(); }))
      << "the ARM program did not end on the Esc tmux sent:\n"
      << tmux.Text();
  EXPECT_EQ(ReadFile(dir.path() / "status"), "0\n");
  EXPECT_NE(tmux.Text().find("URL: "), std::string::npos) << "no closing lines in tmux's pane:\n"
                                                          << tmux.Text();
}

}  // namespace
}  // namespace zor
