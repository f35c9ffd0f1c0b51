// Choosing the run's host from the settings, and the settings refused
// before any host opens.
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
        << "ZOR_VIDEO=" << c.wanted;
    // Only an empty name asks what may serve here, in the table's order.
    if (*c.wanted != '\0') {
      EXPECT_TRUE(asked.empty()) << c.wanted;
    } else {
      ASSERT_FALSE(asked.empty());
      EXPECT_EQ(asked.front(), "window");
    }
  }
}

TEST(OpenHost, RefusesEachBadSettingWithItsMessage) {
  struct Case {
    Settings settings;
    const char* message;
  };
  const auto with = [](auto change) {
    Settings settings;
    settings.video = "none";
    change(settings);
    return settings;
  };
  const Case cases[] = {
      {with([](Settings& s) { s.video = "vga"; }), "ZOR_VIDEO=vga is not a known video host"},
      {with([](Settings& s) { s.fps = "fast"; }), "ZOR_FPS=fast is not a speed"},
      {with([](Settings& s) { s.scale = "smooth"; }), "ZOR_SCALE=smooth is not a known scaling"},
      {with([](Settings& s) { s.terminal_graphics = "ascii"; }),
       "ZOR_TERMINAL_GRAPHICS=ascii is not a known way to show the picture"},
      {with([](Settings& s) { s.record = "run.bmp"; }),
       "ZOR_RECORD=run.bmp does not name a .gif or .png file"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(OpenHost(c.settings, &error), nullptr) << c.message;
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
  // The same settings, good: the host without a screen, flat out.
  std::string error;
  const std::unique_ptr<OpenedHost> opened = OpenHost(with([](Settings&) {}), &error);
  ASSERT_NE(opened, nullptr) << error;
  EXPECT_FALSE(opened->host().HasConsole());
  EXPECT_EQ(opened->Speed(), 0);
}

}  // namespace
}  // namespace zor::host
