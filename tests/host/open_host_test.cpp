// Choosing the run's host from the settings, and opening it.
#include "host/open_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zor::host {
namespace {

TEST(ChooseHost, TheNamedHostOrTheBestThatMayServe) {
  struct Case {
    const char* wanted;
    bool window, terminal;  // whether each may serve here
    const char* chosen;     // null: not a host
  };
  const Case cases[] = {
      {"", true, true, "window"},                                             // a display answers
      {"", false, true, "terminal"},                                          // SSH, a console
      {"", false, false, "none"},                                             // neither: headless
      {"terminal", true, true, "terminal"},                                   // named: taken as asked
      {"window", false, false, "window"},                                     // even where it cannot open
      {"none", true, true, "none"},         {"Window", true, true, nullptr},  // names are exact
      {"sdl", true, true, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    const char* chosen = ChooseHost(c.wanted, [&](std::string_view name) {
      asked.emplace_back(name);
      return name == "none" || (name == "window" && c.window) || (name == "terminal" && c.terminal);
    });
    EXPECT_EQ(chosen == nullptr ? std::string("(none)") : std::string(chosen),
              c.chosen == nullptr ? std::string("(none)") : std::string(c.chosen))
        << "video " << c.wanted;
    // Only an empty name asks what may serve here, in the table's order.
    if (*c.wanted != '\0') {
      EXPECT_TRUE(asked.empty()) << c.wanted;
    } else {
      ASSERT_FALSE(asked.empty());
      EXPECT_EQ(asked.front(), "window");
    }
  }
}

TEST(OpenHost, TheNamedHostAtItsSpeedOrARecordingRefused) {
  Settings settings;
  settings.video = Video::kNone;
  std::string error;
  // The host without a screen runs flat out unless told a speed.
  std::unique_ptr<OpenedHost> opened = OpenHost(settings, &error);
  ASSERT_NE(opened, nullptr) << error;
  EXPECT_FALSE(opened->host().HasConsole());
  EXPECT_EQ(opened->Speed(), 0);
  settings.fps = 35;
  opened = OpenHost(settings, &error);
  ASSERT_NE(opened, nullptr) << error;
  EXPECT_EQ(opened->Speed(), 35);
  // A recording whose file cannot be made is refused before any host opens.
  settings.record = "/no-such-folder-for-zor/run.png";
  EXPECT_EQ(OpenHost(settings, &error), nullptr);
  EXPECT_EQ(error.rfind("cannot record to /no-such-folder-for-zor/run.png: ", 0), 0u) << error;
}

}  // namespace
}  // namespace zor::host
