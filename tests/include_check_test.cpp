// The include check on a small tree of its own: two folders, the lower one
// exposed to the upper and alone allowed an outside library's header, and
// one fault at a time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/e2e/process.h"
#include "tests/support/temp_folder.h"

namespace zor {
namespace {

namespace fs = std::filesystem;

// One change to the small tree and the checker's answer to it. The test lays `changed` over four
// base files, runs the checker once and compares its exit code and output.
struct TreeCase {
  const char* name;
  std::map<std::string, std::string> changed;  // file -> its new text
  // Matched as a part of the output, so a row may give just the start of a message.
  std::string fault;                           // empty: the tree passes
};

// The stream is a temporary, closed at the end of its statement, so the text is written out before
// the checker starts. A file already at the path is replaced.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(IncludeCheck, FindsEachWrongInclude) {
  const TreeCase cases[] = {
      {"a clean tree", {}, ""},
      {"a header that includes upwards",
       {{"low/low.h", "#pragma once\n#include \"high/high.h\"\n"}},
       "low/low.h:2: #include \"high/high.h\" is not exposed to low/ by any library its target links"},
      {"a source that includes upwards",
       {{"low/low.cpp", "#include \"low/low.h\"\n  #  include \"high/high.h\"\n"}},
       "low/low.cpp:2: #include \"high/high.h\" is not exposed to low/"},
      {"a relative path",
       {{"high/high.cpp", "#include \"../low/low.h\"\n"}},
       "high/high.cpp:1: #include \"../low/low.h\" is a relative path"},
      {"a project header in angle brackets",
       {{"high/high.cpp", "#include <low/low.h>\n"}},
       "high/high.cpp:1: #include <low/low.h> names a project header in <>"},
      {"an outside library's header where it is named", {{"low/low.cpp", "#include <zz_lib.h>\n"}}, ""},
      {"an outside library's header elsewhere",
       {{"high/high.cpp", "#include <zz_lib.h>\n"}},
       "high/high.cpp:1: #include <zz_lib.h> is an outside library's header that high/'s target does not "
       "name"},
      {"a folder with code that no map covers",
       {{"stray/stray.cpp", "int x;\n"}},
       "stray/: holds code but no library's include map covers it"},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has a folder of its own, so one row's files cannot reach the next. It must outlive
    // `root`, which refers into it.
    const testing::TempFolder folder;
    const fs::path& root = folder.path();
    // high/ includes low/ and not the other way round, so the base tree has no fault and whatever
    // is reported comes from the row's change.
    std::map<std::string, std::string> files = {
        {"low/low.h", "#pragma once\n#include <cstdint>\n"},
        {"low/low.cpp", "#include \"low/low.h\"\n"},
        {"high/high.h", "#pragma once\n#include \"low/low.h\"\n"},
        {"high/high.cpp", "#include \"high/high.h\"\n"},
    };
    // operator[] replaces a base file or adds a new one: "low/low.h" gets other text,
    // "stray/stray.cpp" becomes a fifth file.
    for (const auto& [file, text] : c.changed) files[file] = text;
    for (const auto& [file, text] : files) Write(root / "src" / file, text);
    // What each library exposes, as the build lays it out.
    Write(root / "exposed/low/low/low.h", files["low/low.h"]);
    // Taken from `files` after the row's change, so the exposed copy has the same text as the
    // source.
    Write(root / "exposed/high/high/high.h", files["high/high.h"]);
    const std::string low = (root / "exposed/low").string(), high = (root / "exposed/high").string();
    // Tab-separated fields: folder, source, exposed folders joined by "|", outside headers. low/
    // has two lines, and the second adds zz_lib.h to what the first allows.
    Write(root / "map.txt",
          "low\tlow.cpp\t" + low + "\nhigh\thigh.cpp\t" + high + "|" + low + "\nlow\t\t\tzz_lib.h\n");

    const testing::ProcessResult r = testing::RunProgram(
        {ZOR_INCLUDE_CHECK, (root / "src").string(), (root / "map.txt").string()}, {}, root.string(), "");
    if (c.fault.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.out;
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_NE(r.out.find(c.fault), std::string::npos) << r.out;
      // The count shows that one change gives one fault; a knock-on second one would make it 2.
      EXPECT_NE(r.out.find("1 include fault(s)"), std::string::npos) << r.out;
    }
  }
}

// A map of a build that may be missing (--if-built): when it is, only its
// folder is left out; when it is there, that folder is checked as any other.
TEST(IncludeCheck, AnUnbuiltMapLeavesOutOnlyItsFolder) {
  const struct {
    const char* name;
    bool page_built;
    std::string stray;  // code in a folder no map covers, or empty
    int exit_code;
    std::string out;
  } cases[] = {
      {"the page not built", false, "", 0, "not built, so page/ is not checked"},
      {"the page not built, another folder uncovered", false, "stray/stray.cpp", 1,
       "stray/: holds code but no library's include map covers it"},
      {"the page built, with a fault", true, "", 1,
       "page/page.cpp:1: #include \"high/high.h\" is not exposed to page/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempFolder folder;
    const fs::path& root = folder.path();
    Write(root / "src/low/low.h", "#pragma once\n");
    Write(root / "src/high/high.h", "#pragma once\n");
    // This include is wrong in each row, since page/ is given just low/. Exit code 0 in the first
    // row therefore shows that page/ was skipped.
    Write(root / "src/page/page.cpp", "#include \"high/high.h\"\n");
    if (!c.stray.empty()) Write(root / "src" / c.stray, "int x;\n");
    Write(root / "exposed/low/low/low.h", "#pragma once\n");
    Write(root / "map.txt", "low\t\t" + (root / "exposed/low").string() + "\nhigh\t\t\n");
    if (c.page_built)
      Write(root / "page-map.txt", "page\tpage.cpp\t" + (root / "exposed/low").string() + "\n");
    // The page map's path is passed whether or not the file exists; its absence is what the first
    // two rows test.
    const testing::ProcessResult r =
        testing::RunProgram({ZOR_INCLUDE_CHECK, (root / "src").string(), (root / "map.txt").string(),
                             "--if-built", (root / "page-map.txt").string(), "page"},
                            {}, root.string(), "");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace zor
