// Windows' hosts: the Win32 window; the console (ZOR_VIDEO=terminal, or
// where no window opens); none.
#include "host/host_table.h"
#include "host/none/none_host.h"
#include "host/shown_setting.h"
#include "host/terminal/terminal_host.h"
#include "host/win32/win32_host.h"

namespace zor::host {
namespace {

const HostEntry kHosts[] = {
    {"window", [](const Settings&) { return true; },
     [](const Settings& settings) {
       Scaling scaling = Scaling::kSharp;
       ScalingNamed(settings.scale.c_str(), &scaling);  // checked by HostSettingsKnown
       return MakeWin32Host(scaling, settings.capture_dir);
     },
     true},
    {"terminal", [](const Settings&) { return TerminalHost::Available(); },
     [](const Settings& settings) -> std::unique_ptr<platform::Host> {
       return std::make_unique<TerminalHost>(settings);
     },
     true},
    {"none", [](const Settings&) { return true; },
     [](const Settings&) -> std::unique_ptr<platform::Host> { return std::make_unique<NoneHost>(); }, false},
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
  GraphicsChoice choice;
  if (!GraphicsChoiceNamed(settings.terminal_graphics.c_str(), &choice)) {
    *error = "ZOR_TERMINAL_GRAPHICS=" + Shown(settings.terminal_graphics) +
             " is not a known way to show the picture (known: auto, sixel, kitty, blocks)";
    return false;
  }
  return true;
}

}  // namespace zor::host
