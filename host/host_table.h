// The hosts this platform has, in the order a run that names none tries
// them: host_table.cpp on Linux, host_table_windows.cpp on Windows.
// OpenHost (open_host.cpp, the same on both) picks from them.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "host/frame/frame_taker.h"
#include "host/settings/settings.h"
#include "platform/host.h"

namespace zor::host {

struct HostEntry {
  const char* name;
  // True when this host may show the demo here; the first such whose made
  // host has a console is the default.
  bool (*available)(const Settings& settings);
  // The host, taking its frames from `frames` (which outlives it).
  std::unique_ptr<platform::Host> (*make)(const Settings& settings, FrameTaker& frames);
  // A screen to watch: the PC then runs at the VGA's refresh rate unless
  // told otherwise; without one it runs flat out.
  bool has_screen;
};

// The platform's hosts, best first.
std::span<const HostEntry> Hosts();

// The hosts both platforms have (host_table_shared.cpp): the terminal (on
// Windows its console) and none.
bool TerminalAvailable(const Settings& settings);
std::unique_ptr<platform::Host> MakeTerminal(const Settings& settings, FrameTaker& frames);
bool AlwaysAvailable(const Settings& settings);
std::unique_ptr<platform::Host> MakeNone(const Settings& settings, FrameTaker& frames);

}  // namespace zor::host
