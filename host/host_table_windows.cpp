// Windows' hosts: the Win32 window; the console (ZOR_VIDEO=terminal, or
// where no window opens); none.
#include "host/host_table.h"
#include "host/shown_setting.h"
#include "host/win32/win32_host.h"

namespace zor::host {
namespace {

const HostEntry kHosts[] = {
    {"window", AlwaysAvailable,
     [](const Settings& settings) {
       Scaling scaling = Scaling::kSharp;
       ScalingNamed(settings.scale.c_str(), &scaling);  // checked by HostSettingsKnown
       return MakeWin32Host(scaling, settings.capture_dir);
     },
     true},
    {"terminal", TerminalAvailable, MakeTerminal, true},
    {"none", AlwaysAvailable, MakeNone, false},
};

}  // namespace

std::span<const HostEntry> Hosts() { return kHosts; }

bool HostSettingsKnown(const Settings& settings, std::string* error) {
  Scaling scaling = Scaling::kSharp;
  if (!ScalingNamed(settings.scale.c_str(), &scaling)) {
    *error = "ZOR_SCALE=" + Shown(settings.scale) + " is not a known scaling (known: sharp, integer)";
    return false;
  }
  // The same names as on Linux; the console draws half blocks whichever.
  return TerminalGraphicsKnown(settings, error);
}

}  // namespace zor::host
