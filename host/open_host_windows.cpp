// Picking the host from ZOR_VIDEO on Windows: the Win32 window, or none when
// no window opens. Recordings are not made here.
#include <cstdlib>
#include <optional>
#include <string_view>

#include "host/none/none_host.h"
#include "host/open_host.h"
#include "host/win32/win32_host.h"
#include "platform/speed.h"

namespace zor::host {
namespace {

struct HostEntry {
  const char* name;
  bool (*available)();
  std::unique_ptr<platform::Host> (*make)(Scaling scaling, const std::string& capture_dir);
  // A screen to watch: the PC then runs at the VGA's refresh rate unless
  // told otherwise; without one it runs flat out.
  bool has_screen;
};

const HostEntry kHosts[] = {
    {"window", [] { return true; }, MakeWin32Host, true},
    {"none", [] { return true; },
     [](Scaling, const std::string&) -> std::unique_ptr<platform::Host> {
       return std::make_unique<NoneHost>();
     },
     false},
};

class Stack final : public OpenedHost {
 public:
  platform::Host& host() override { return *host_; }
  double Speed() const override { return speed_; }

  double speed_ = platform::kMaxSpeed;
  std::unique_ptr<platform::Host> host_;
};

}  // namespace

const char* ChooseHost(std::string_view wanted, const std::function<bool(std::string_view name)>& available) {
  for (const HostEntry& entry : kHosts) {
    if (wanted.empty() ? available(entry.name) : wanted == entry.name) return entry.name;
  }
  return nullptr;
}

std::unique_ptr<OpenedHost> OpenHost(const Settings& settings, std::string* error) {
  const std::string_view wanted = settings.video;
  const char* name = ChooseHost(wanted, [](std::string_view name) {
    for (const HostEntry& entry : kHosts) {
      if (name == entry.name) return entry.available();
    }
    return false;
  });
  const HostEntry* chosen = nullptr;
  for (const HostEntry& entry : kHosts) {
    if (name != nullptr && std::string_view(name) == entry.name) chosen = &entry;
  }
  if (chosen == nullptr) {
    std::string known;
    for (const HostEntry& entry : kHosts) known += (known.empty() ? "" : ", ") + std::string(entry.name);
    *error = "ZOR_VIDEO=" + std::string(wanted) + " is not a known video host (known: " + known + ")";
    return nullptr;
  }
  Scaling scaling = Scaling::kSharp;
  if (!ScalingNamed(settings.scale.c_str(), &scaling)) {
    *error = "ZOR_SCALE=" + settings.scale + " is not a known scaling (known: sharp, integer)";
    return nullptr;
  }
  std::optional<double> speed;
  if (!settings.fps.empty()) {
    speed = platform::ParseSpeed(settings.fps);
    if (!speed) {
      *error = "ZOR_FPS=" + settings.fps + " is not a speed (a positive number of frames a second, or max)";
      return nullptr;
    }
  }
  if (!settings.record.empty()) {
    *error = "ZOR_RECORD=" + settings.record + ": this Windows build makes no recordings";
    return nullptr;
  }
  auto stack = std::make_unique<Stack>();
  const char* capture_dir = std::getenv("ZOR_CAPTURE_DIR");
  const std::string captures = capture_dir != nullptr ? capture_dir : "";
  stack->host_ = chosen->make(scaling, captures);
  // A window that did not open has said why; without ZOR_VIDEO the next
  // host that can serve does.
  for (const HostEntry* next = chosen + 1;
       wanted.empty() && !stack->host_->HasConsole() && next != std::end(kHosts); ++next) {
    chosen = next;
    stack->host_ = chosen->make(scaling, captures);
  }
  stack->speed_ = speed.value_or(chosen->has_screen ? platform::kVgaRefreshHz : platform::kMaxSpeed);
  return stack;
}

}  // namespace zor::host
