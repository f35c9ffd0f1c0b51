// The command line: the options for the settings, in either GNU form, over
// the environment's values, and what is refused with which line.
#include "app/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/settings/settings.h"

namespace zor {
namespace {

struct Answer {
  std::optional<int> exit_code;
  std::string out, err;
  host::RawSettings raw;
  std::string palette;
};

std::string ReadBack(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

// The command line `args` over an environment that sets ZOR_FPS=70.
Answer Answered(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"zor"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  Answer answer;
  answer.raw.fps.value = "70";
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  answer.exit_code =
      AnswerCommandLine(static_cast<int>(argv.size()), argv.data(), out, err, &answer.raw, &answer.palette);
  answer.out = ReadBack(out);
  answer.err = ReadBack(err);
  return answer;
}

TEST(CommandLine, OptionsTakeTheirSettingsInEitherForm) {
  struct Case {
    std::vector<std::string> args;
    host::RawSetting host::RawSettings::*setting;
    host::RawSetting given;
  };
  const Case cases[] = {
      {{"--fps", "35"}, &host::RawSettings::fps, {"35", "--fps"}},
      {{"--fps=35"}, &host::RawSettings::fps, {"35", "--fps"}},
      {{"--fps=max"}, &host::RawSettings::fps, {"max", "--fps"}},
      // The option wins over the variable: nothing given leaves the variable's.
      {{}, &host::RawSettings::fps, {"70", "ZOR_FPS"}},
      {{"--video", "none"}, &host::RawSettings::video, {"none", "--video"}},
      {{"--record=run.png"}, &host::RawSettings::record, {"run.png", "--record"}},
      {{"--scale", "integer"}, &host::RawSettings::scale, {"integer", "--scale"}},
      {{"--graphics=kitty-direct"}, &host::RawSettings::terminal_graphics, {"kitty-direct", "--graphics"}},
      // A value is passed on unchecked, and may hold '=' or begin with '-'.
      {{"--record=a=b.gif"}, &host::RawSettings::record, {"a=b.gif", "--record"}},
      {{"--fps", "-1"}, &host::RawSettings::fps, {"-1", "--fps"}},
      {{"--fps=fast"}, &host::RawSettings::fps, {"fast", "--fps"}},
      // The last of the same option counts.
      {{"--fps=35", "--fps", "140"}, &host::RawSettings::fps, {"140", "--fps"}},
  };
  for (const Case& c : cases) {
    const Answer answer = Answered(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(answer.exit_code, std::nullopt) << shown << answer.err;
    EXPECT_EQ(answer.err, "") << shown;
    EXPECT_EQ((answer.raw.*c.setting).value, c.given.value) << shown;
    EXPECT_EQ((answer.raw.*c.setting).name, c.given.name) << shown;
  }
}

TEST(CommandLine, TheFlagsTheFoldersAndThePalette) {
  struct Case {
    std::vector<std::string> args;
    bool fullscreen;
    std::string capture_dir, palette;
  };
  const Case cases[] = {
      {{}, false, "", ""},
      {{"--fullscreen"}, true, "", ""},
      {{"--capture-dir", "/shots"}, false, "/shots", ""},
      {{"--capture-dir=/shots"}, false, "/shots", ""},
      {{"--palette", "mine.pal"}, false, "", "mine.pal"},
      {{"--palette=colours.txt"}, false, "", "colours.txt"},
      // A lone .pal file, as a file dropped on the program gives it.
      {{"C:\\Users\\ada\\Fire.PAL"}, false, "", "C:\\Users\\ada\\Fire.PAL"},
      {{"--fullscreen", "mine.pal", "--fps=2"}, true, "", "mine.pal"},
      // After "--" a name that looks like an option is a file.
      {{"--", "--odd.pal"}, false, "", "--odd.pal"},
  };
  for (const Case& c : cases) {
    const Answer answer = Answered(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(answer.exit_code, std::nullopt) << shown << answer.err;
    EXPECT_EQ(answer.raw.fullscreen, c.fullscreen) << shown;
    EXPECT_EQ(answer.raw.capture_dir, c.capture_dir) << shown;
    EXPECT_EQ(answer.palette, c.palette) << shown;
  }
}

TEST(CommandLine, RefusesWithOneLineAndStatusTwo) {
  const auto line = [](const std::string& what) { return "zor: " + what + " (zor --help lists them)\n"; };
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--fps"}, line("option --fps needs a value")},
      {{"--record="}, line("option --record needs a value")},
      {{"--palette", ""}, line("option --palette needs a value")},
      {{"--fullscreen=yes"}, line("option --fullscreen takes no value")},
      {{"--speed=35"}, line("unknown option --speed=35")},
      {{"-f"}, line("unknown option -f")},
      {{"--FPS", "35"}, line("unknown option --FPS")},
      // Names are whole: no abbreviations.
      {{"--full"}, line("unknown option --full")},
      {{"fire.gif"}, line("unknown option fire.gif")},
      {{"a.pal", "b.pal"}, line("unknown option b.pal")},
      {{""}, line("unknown option ")},
      // Control bytes are shown, never sent to the terminal.
      {{"\x1b[31mX"}, line("unknown option \\x1b[31mX")},
      {{"--\x9b"
        "2J"},
       line("unknown option --\\x9b2J")},
  };
  for (const Case& c : cases) {
    const Answer answer = Answered(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(answer.exit_code, 2) << shown;
    EXPECT_EQ(answer.err, c.err) << shown;
    EXPECT_EQ(answer.out, "") << shown;
  }
}

TEST(CommandLine, AnswersHelpAndVersionInTheirPlace) {
  const Answer version = Answered({"--fps=35", "--version", "--bogus"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("zor ") + Version() + "\n");
  const Answer help = Answered({"--fullscreen", "-h"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* option : {"--video", "--record", "--fps", "--scale", "--graphics", "--capture-dir",
                             "--fullscreen", "--palette", "--help", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  // Refused before it is reached.
  EXPECT_EQ(Answered({"--bogus", "--help"}).exit_code, 2);
  // Taken as --fps's value, as GNU tools take it.
  const Answer value = Answered({"--fps", "--help"});
  EXPECT_EQ(value.exit_code, std::nullopt);
  EXPECT_EQ(value.raw.fps.value, "--help");
}

}  // namespace
}  // namespace zor
