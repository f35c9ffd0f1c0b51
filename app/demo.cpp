/*
 * Sets up the screen and palette, then polls, steps and draws one frame per pass until Esc;
 * RunDemo catches the RunEnded exception that carries the exit code out.
 */
#include "app/demo.h"

#include <string>

#include "display/display.h"
#include "fire/fire.h"
#include "palette/palette.h"
#include "run/run.h"

namespace zor {
namespace {
constexpr int kDrawX = 0;
constexpr int kDrawY = 150;
}  // namespace

void DemoMain() {
  EnterGraphicsMode();
  SeedRandom(static_cast<double>(TimeOfDay()));
  // Capturing the still blank top of the screen gives the buffer its header.
  CaptureImage(0, 0, kFireWidth - 1, kFireRows - 1, FireBuffer);
  ClearScreen();
  {
    std::string palette_name = "zor.pal";
    LoadPalette(palette_name);
  }

  for (;;) {
    std::string last_key = PollKey();
    FireStep();
    BlitImage(kDrawX, kDrawY, FireBuffer);
    // The check comes after the blit, so the pass that reads Esc still steps and draws its frame.
    if (last_key == "\x1b") break;
  }

  EnterTextMode();
  ClearScreen();
  PrintLine(kCreditLine);
  PrintLine("");
  PrintLine(kUrlLine);
  EndRun();
}

int RunDemo(platform::Pc& pc) {
  try {
    BeginRun(pc);
    DemoMain();
  } catch (const RunEnded& end) {
    return end.exit_code;
  }
}

}  // namespace zor
