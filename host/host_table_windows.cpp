// Windows' hosts: the Win32 window, or none when no window opens.
#include "host/host_table.h"
#include "host/none/none_host.h"
#include "host/shown_setting.h"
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
  return true;
}

}  // namespace zor::host
