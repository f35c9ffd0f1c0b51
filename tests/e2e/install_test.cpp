// The installed program: `make install` into a temporary folder, its files,
// the menu entry and the man page checked with the tools a desktop and man
// use, the icons read back, and the installed binary's --help and --version.
#include "tests/e2e/install.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/gif_frames.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/process.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::RunProgram;

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// One install for the whole suite; every test reads it.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    destdir_ = new fs::path(fs::temp_directory_path() / ("zor-install-" + std::to_string(getpid())));
    fs::remove_all(*destdir_);
    install_ = new ProcessResult(testing::InstallInto(*destdir_));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*destdir_);
    delete destdir_;
    delete install_;
  }
  void SetUp() override { ASSERT_EQ(install_->exit_code, 0) << install_->out << install_->err; }

  // Where a path under the prefix is in the temporary folder.
  static fs::path Root(const std::string& under_prefix) {
    return fs::path(destdir_->string() + ZOR_PREFIX) / under_prefix;
  }
  // Runs the installed zor headless in its palette's folder, recording to
  // `record` (a .gif path), so a run that took place leaves its recording.
  static ProcessResult Zor(const std::vector<std::string>& args, const std::string& input,
                           const fs::path& record) {
    std::vector<std::string> argv = {Root("bin/zor").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, {"ZOR_VIDEO=none", "ZOR_RECORD=" + record.string()}, Root("share/zor").string(),
                      input);
  }

  static fs::path* destdir_;
  static ProcessResult* install_;
};
fs::path* Installed::destdir_ = nullptr;
ProcessResult* Installed::install_ = nullptr;

TEST_F(Installed, PutsEachFileInItsPlaceAndNothingElse) {
  std::set<std::string> want = {"bin/zor",
                                "share/zor/zor.pal",
                                "share/applications/zor.desktop",
                                "share/man/man6/zor.6.gz",
                                "share/bash-completion/completions/zor",
                                "share/doc/zor/README",
                                "share/doc/zor/copyright",
                                "share/doc/zor/changelog.gz",
                                "share/metainfo/org.example.zor.fire.metainfo.xml"};
  for (int size : kIconSizes) {
    const std::string s = std::to_string(size);
    want.insert("share/icons/hicolor/" + s + "x" + s + "/apps/zor.png");
  }
  std::set<std::string> got;
  for (const auto& entry : fs::recursive_directory_iterator(*destdir_)) {
    if (!entry.is_directory()) got.insert(fs::relative(entry.path(), Root("")).string());
  }
  EXPECT_EQ(got, want);
  EXPECT_TRUE((fs::status(Root("bin/zor")).permissions() & fs::perms::others_exec) != fs::perms::none);
  std::ifstream shipped(std::string(ZOR_DATA) + "/zor.pal", std::ios::binary),
      installed(Root("share/zor/zor.pal"));
  EXPECT_TRUE(
      std::equal(std::istreambuf_iterator<char>(shipped), {}, std::istreambuf_iterator<char>(installed), {}))
      << "the installed palette is the shipped one";
}

// The entry starts the installed binary in the folder of the installed
// palette, and a desktop's own validator accepts it.
TEST_F(Installed, MenuEntryIsValidAndStartsZorBesideItsPalette) {
  ZOR_REQUIRE_TOOLS("desktop-file-validate");
  const fs::path entry = Root("share/applications/zor.desktop");
  ProcessResult check = RunProgram({"desktop-file-validate", entry.string()}, {}, "/", "");
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_EQ(check.out + check.err, "") << "no warnings either";
  std::map<std::string, std::string> keys = testing::ReadDesktopEntry(entry);
  EXPECT_EQ(keys["Type"], "Application");
  EXPECT_EQ(keys["Exec"], std::string(ZOR_PREFIX) + "/bin/zor");
  EXPECT_EQ(keys["Path"], std::string(ZOR_PREFIX) + "/share/zor");
  EXPECT_EQ(keys["Icon"], "zor");
  EXPECT_EQ(keys["Terminal"], "false");
}

// Software centres list zor from its metadata: valid for AppStream's own
// validator (offline: the home page is not fetched), and launching the menu
// entry installed beside it.
TEST_F(Installed, MetainfoIsValidAndLaunchesTheMenuEntry) {
  ZOR_REQUIRE_TOOLS("appstreamcli");
  const fs::path metainfo = Root("share/metainfo/org.example.zor.fire.metainfo.xml");
  ProcessResult check = RunProgram({"appstreamcli", "validate", "--no-net", "--pedantic", metainfo.string()},
                                   {"LC_ALL=C.UTF-8"}, "/", "");
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_EQ(check.out.find("W:"), std::string::npos) << check.out;
  std::ifstream in(metainfo);
  const std::string xml((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(xml.find("<launchable type=\"desktop-id\">zor.desktop</launchable>"), std::string::npos);
  EXPECT_TRUE(fs::exists(Root("share/applications/zor.desktop")));
  EXPECT_NE(xml.find(std::string("<release version=\"") + ZOR_VERSION + "\""), std::string::npos);
}

// What a distribution's checker wants beside the program: the licence in
// the machine-readable copyright format, and a changelog of this version.
TEST_F(Installed, CopyrightAndChangelogAreInTheDocFolder) {
  std::ifstream in(Root("share/doc/zor/copyright"));
  const std::string copyright((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(
      copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
  EXPECT_NE(copyright.find("License: Expat"), std::string::npos);
  EXPECT_NE(copyright.find("/usr/share/common-licenses/GPL-2"), std::string::npos) << "the fonts' licence";
  ProcessResult changelog =
      RunProgram({"gzip", "-dc", Root("share/doc/zor/changelog.gz").string()}, {}, "/", "");
  EXPECT_EQ(changelog.exit_code, 0);
  EXPECT_EQ(changelog.out.rfind(std::string("zor (") + ZOR_VERSION + ") unstable; urgency=medium\n", 0), 0u)
      << changelog.out;
}

TEST_F(Installed, ManPageRendersWithoutWarnings) {
  ZOR_REQUIRE_TOOLS("man");
  ProcessResult page = RunProgram({"man", "--warnings", "-l", Root("share/man/man6/zor.6.gz").string()},
                                  {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat", "LC_ALL=C.UTF-8"}, "/", "");
  EXPECT_EQ(page.exit_code, 0);
  EXPECT_EQ(page.err, "");
  for (const std::string& text :
       {std::string("ZOR(6)"), std::string("zor ") + ZOR_VERSION, std::string("ZOR_VIDEO"),
        std::string("ZOR_RECORD"), std::string("ZOR_SCALE"), std::string("ZOR_TERMINAL_GRAPHICS"),
        std::string("ZOR_FPS"), std::string(ZOR_PREFIX) + "/share/zor/zor.pal"}) {
    EXPECT_NE(page.out.find(text), std::string::npos) << "the page names " << text;
  }
}

// Each icon is a square PNG of its size showing the fire: dark above,
// flames below.
TEST_F(Installed, IconsAreTheFireAtEachSize) {
  for (int size : kIconSizes) {
    const std::string s = std::to_string(size);
    const fs::path path = Root("share/icons/hicolor/" + s + "x" + s + "/apps/zor.png");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
    EXPECT_EQ(image.width, static_cast<unsigned>(size));
    EXPECT_EQ(image.height, static_cast<unsigned>(size));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << path;
    long top = 0, bottom = 0;  // brightness of the top and bottom quarters
    int flame = 0;             // bright red, orange or yellow pixels
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const uint8_t* p = &rgb[(static_cast<std::size_t>(y) * size + x) * 3];
        const int brightness = p[0] + p[1] + p[2];
        if (y < size / 4) top += brightness;
        if (y >= size * 3 / 4) bottom += brightness;
        flame += p[0] > 200 && p[0] >= p[1] && p[1] >= p[2];
      }
    }
    EXPECT_GT(flame, size * size / 20) << s << ": bright red to yellow flames";
    EXPECT_GT(bottom, 4 * top) << s << ": the flames rise from the bottom";
  }
}

// An installed zor started where there is no zor.pal (a home folder, a
// fresh temporary one) runs in the installed palette's folder, as the menu
// entry starts it, and says so; a relative recording path still means the
// folder it started in. A zor.pal there is the one used, even a bad one.
TEST_F(Installed, WithoutAPaletteWhereItStartsUsesTheInstalledOne) {
  std::string pattern = (fs::temp_directory_path() / "zor-start-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path start = fs::canonical(pattern);
  auto run_in = [&](const fs::path& folder, const fs::path& record) {
    return RunProgram({Root("bin/zor").string()}, {"ZOR_VIDEO=none", "ZOR_RECORD=" + record.string()},
                      folder.string(), "ab\033");
  };
  auto colours = [](const fs::path& gif) {
    std::string error;
    std::vector<testing::GifFrame> frames = testing::ReadGif(gif.string(), &error);
    EXPECT_EQ(error, "");
    return frames.empty() ? std::vector<std::array<uint8_t, 3>>{} : frames[0].colours;
  };

  ProcessResult r = run_in(start, "run.gif");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zor: there is no zor.pal in " + start.string() + "; using " +
                       fs::weakly_canonical(Root("share/zor")).string() + "/zor.pal\n");
  ASSERT_TRUE(fs::exists(start / "run.gif")) << "recorded where it started";
  EXPECT_EQ(std::vector<std::string>{"run.gif"}, [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(start)) names.push_back(e.path().filename());
    return names;
  }());

  // The same colours as a run beside the installed palette, which are not
  // the default ones a palette that is not read leaves.
  ProcessResult beside = run_in(Root("share/zor"), start / "beside.gif");
  EXPECT_EQ(beside.err, "");
  std::ofstream(start / "zor.pal", std::ios::binary) << "JASC-PAL\n0100\n1\n0 0 0\n";
  ProcessResult own = run_in(start, "own.gif");
  EXPECT_EQ(own.err,
            "zor: zor.pal is not a JASC-PAL file with CR LF line ends: the default colours are used\n");
  EXPECT_EQ(colours(start / "run.gif"), colours(start / "beside.gif"));
  EXPECT_NE(colours(start / "run.gif"), colours(start / "own.gif"));
  EXPECT_EQ(colours(start / "run.gif").size(), 256u);
  fs::remove_all(start);
}

// bash, with its completion loaded as it loads the installed file, completes
// the options, their values and palette files.
TEST_F(Installed, BashCompletesTheOptionsAndTheirValues) {
  const std::string library = "/usr/share/bash-completion/bash_completion";
  ASSERT_TRUE(fs::exists(library)) << "bash-completion is not installed";
  const fs::path folder = fs::temp_directory_path() / ("zor-completion-" + std::to_string(getpid()));
  fs::create_directories(folder);
  for (const char* name : {"fire.pal", "notes.txt", "run.gif"}) std::ofstream(folder / name) << "x";
  struct Case {
    std::vector<std::string> words;  // as bash splits the line; the last is being completed
    std::string replies;             // each followed by '|'
    std::string line = {};           // as typed, when not the words apart by spaces
  };
  const Case cases[] = {
      {{"zor", "--v"}, "--video=|--version|"},
      {{"zor", "--f"}, "--fps=|--fullscreen|"},
      {{"zor", "--video", ""}, "window|terminal|none|"},
      {{"zor", "--graphics", "=", "kitty"}, "kitty|kitty-direct|", "zor --graphics=kitty"},
      {{"zor", "--scale", "i"}, "integer|"},
      {{"zor", "--fps", "m"}, "max|"},
      {{"zor", "--record", ""}, "run.gif|"},
      {{"zor", ""}, "fire.pal|"},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& w : c.words) words += " '" + w + "'";
    const std::string script =
        "source " + library + " && source '" + Root("share/bash-completion/completions/zor").string() +
        "' && COMP_WORDS=(" + words +
        ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && COMP_LINE=${LINE:-\"${COMP_WORDS[*]}\"} && "
        "COMP_POINT=${#COMP_LINE} && _zor zor \"${COMP_WORDS[COMP_CWORD]}\" "
        "\"${COMP_WORDS[COMP_CWORD-1]}\" 2>/dev/null; printf '%s|' \"${COMPREPLY[@]}\"";
    const ProcessResult r = RunProgram({"bash", "-c", script}, {"LINE=" + c.line}, folder.string(), "");
    EXPECT_EQ(r.out, c.replies) << words << ": " << r.err;
  }
  fs::remove_all(folder);
}

// The arguments are taken in order: --help, -h and --version are answered,
// an unknown option or argument before them or instead of them refused with
// one line and status 2, as is a palette file that cannot be read.
TEST_F(Installed, AnswersHelpAndVersionAndRefusesOtherArguments) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> out_has;  // empty: nothing on standard output
    bool exact = false;                // out_has[0] is all of the output
    std::string err = {};
  };
  const std::string palette = std::string(ZOR_PREFIX) + "/share/zor/zor.pal";
  auto unknown = [](const std::string& arg) {
    return "zor: unknown option " + arg + " (zor --help lists them)\n";
  };
  const Case cases[] = {
      {{"--version"}, 0, {std::string("zor ") + ZOR_VERSION + "\n"}, true},
      {{"--help"},
       0,
       {"Usage: zor", "Esc", "ZOR_VIDEO", "ZOR_RECORD", "ZOR_SCALE", "ZOR_TERMINAL_GRAPHICS", "ZOR_FPS",
        "current directory", palette}},
      {{"-h"}, 0, {"Usage: zor", "Esc", palette}},
      {{"--version", "--fullscreen"}, 0, {std::string("zor ") + ZOR_VERSION + "\n"}, true},
      {{"--window"}, 2, {}, false, unknown("--window")},
      {{"--window", "--version"}, 2, {}, false, unknown("--window")},
      {{"--fullscreen", "--version"}, 0, {std::string("zor ") + ZOR_VERSION + "\n"}, true},
      {{"-v", "help"}, 2, {}, false, unknown("-v")},
      {{"my.gif"}, 2, {}, false, unknown("my.gif")},
      {{"no-such.pal"},
       2,
       {},
       false,
       "zor: cannot read the palette no-such.pal: No such file or directory\n"},
      {{""}, 2, {}, false, unknown("")},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += "'" + a + "' ";
    const fs::path record = fs::temp_directory_path() / ("zor-args-" + std::to_string(getpid()) + ".gif");
    fs::remove(record);
    ProcessResult r = Zor(c.args, "ab\033", record);
    EXPECT_EQ(r.exit_code, c.exit_code) << name;
    EXPECT_EQ(r.err, c.err) << name;
    EXPECT_FALSE(fs::exists(record)) << name << ": no run";
    fs::remove(record);
    if (c.exact) {
      EXPECT_EQ(r.out, c.out_has[0]) << name;
    } else if (c.out_has.empty()) {
      EXPECT_EQ(r.out, "") << name;
    }
    for (const std::string& text : c.out_has) EXPECT_NE(r.out.find(text), std::string::npos) << name << text;
  }

  // A usage that cannot be written is not a success.
  ProcessResult full =
      RunProgram({"sh", "-c", "\"$0\" --help > /dev/full", Root("bin/zor").string()}, {}, "/", "");
  EXPECT_EQ(full.exit_code, 1);
}

// `make install` and `make uninstall` as a user runs them, into a prefix and
// a DESTDIR with a space, | and & in their names, from a tree configured as a
// Debug build: an optimised, stripped binary that names its palette where it
// is, a menu entry a desktop reads back to the same paths, and an uninstall
// that removes exactly what was installed.
TEST(MakeInstall, AnyPrefixAndDestdirAndTheOptimisedStrippedBinary) {
  ZOR_REQUIRE_TOOLS("make");
  ZOR_REQUIRE_TOOLS("desktop-file-validate");
  std::string base_template = (fs::temp_directory_path() / "zor-make-install-XXXXXX").string();
  ASSERT_NE(mkdtemp(base_template.data()), nullptr);
  const fs::path base = base_template;
  struct Cleanup {
    fs::path path;
    ~Cleanup() { fs::remove_all(path); }
  } cleanup{base};
  const std::string prefix = (base / "pre fix|&x").string();
  const fs::path destdir = base / "dest dir|&y";
  const fs::path root = destdir.string() + prefix;
  const std::vector<std::string> make = {"make",
                                         "-C",
                                         ZOR_SOURCE_DIR,
                                         "--no-print-directory",
                                         "BUILD=" + (base / "build").string(),
                                         "PREFIX=" + prefix,
                                         "DESTDIR=" + destdir.string()};
  // Not the make that may be running this test: its job server is not ours.
  const std::vector<std::string> env = {"MAKEFLAGS=", "MAKELEVEL=", "MFLAGS="};
  auto run_make = [&](const std::string& target, const std::vector<std::string>& more = {}) {
    std::vector<std::string> argv = make;
    argv.push_back(target);
    argv.insert(argv.end(), more.begin(), more.end());
    return RunProgram(argv, env, "/", "");
  };

  ProcessResult install = run_make("install", {"CMAKE_FLAGS=-DCMAKE_BUILD_TYPE=Debug"});
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  const fs::path binary = root / "bin/zor";
  ASSERT_TRUE(fs::exists(binary)) << install.out;
  for (const char* file :
       {"share/zor/zor.pal", "share/applications/zor.desktop", "share/man/man6/zor.6.gz"}) {
    EXPECT_TRUE(fs::exists(root / file)) << file;
  }
  EXPECT_FALSE(fs::exists(base / "pre")) << "nothing where the prefix's first word ends";
  // Built apart from the Debug tree, as a Release build, and stripped.
  std::ifstream cache(base / "build-release/CMakeCache.txt");
  const std::string cached((std::istreambuf_iterator<char>(cache)), {});
  EXPECT_NE(cached.find("CMAKE_BUILD_TYPE:STRING=Release"), std::string::npos);
  ProcessResult symbols = RunProgram({"nm", binary.string()}, {}, "/", "");
  EXPECT_NE(symbols.err.find("no symbols"), std::string::npos) << symbols.out.substr(0, 200);

  // The palette path compiled in is the real one.
  ProcessResult help = RunProgram({binary.string(), "--help"}, {}, "/", "");
  EXPECT_NE(help.out.find("  " + prefix + "/share/zor/zor.pal\n"), std::string::npos) << help.out;
  const fs::path entry = root / "share/applications/zor.desktop";
  ProcessResult check = RunProgram({"desktop-file-validate", entry.string()}, {}, "/", "");
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  std::map<std::string, std::string> keys = testing::ReadDesktopEntry(entry);
  EXPECT_EQ(keys["Exec"], "\"" + prefix + "/bin/zor\"");
  EXPECT_EQ(keys["Path"], prefix + "/share/zor");

  // Uninstalled: zor's files and folders go, anything else stays.
  const fs::path other = root / "share/applications/other.desktop";
  std::ofstream(other) << "[Desktop Entry]\n";
  ProcessResult uninstall = run_make("uninstall");
  EXPECT_EQ(uninstall.exit_code, 0) << uninstall.out << uninstall.err;
  EXPECT_TRUE(fs::exists(other));
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(destdir)) {
    if (!e.is_directory() || e.path().filename() == "zor") left.push_back(e.path().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{other.string()});
}

}  // namespace
}  // namespace zor
