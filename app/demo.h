// The demo: start-up, the frame loop and the closing screen.
#pragma once

#include "platform/pc.h"

namespace zor {

// The closing screen's credit and URL lines, in code page 437.
inline constexpr char kCreditLine[] = "zor fire - The zor team - 2026";
inline constexpr char kUrlLine[] = "URL: https://zor.example.org/fire";
static_assert(sizeof kCreditLine - 1 == 30 && sizeof kUrlLine - 1 == 33);

// The program's entry routine, called once after BeginRun. Never returns:
// the run ends in EndRun or RaiseFatalError.
[[noreturn]] void DemoMain();

// The one way in for every program that runs the demo: BeginRun on `pc`,
// DemoMain, and the run's end caught. Returns the run's exit code.
int RunDemo(platform::Pc& pc);

}  // namespace zor
