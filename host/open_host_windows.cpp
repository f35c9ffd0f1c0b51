// Picking the host from ZOR_VIDEO on Windows: the Win32 window, or none when
// no window opens; wrapped in a recording for ZOR_RECORD (APNG only here).
#include <cstdlib>
#include <optional>
#include <string_view>

#include "host/capture/recording.h"
#include "host/none/none_host.h"
#include "host/open_host.h"
#include "host/shown_setting.h"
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
  ~Stack() override {
    // The host goes before the recording it was opened after.
    recording_.reset();
    host_.reset();
  }
  platform::Host& host() override { return recording_ ? *recording_ : *host_; }
  bool RecordingFailed() const override { return recording_file_ && !recording_file_->WriteError().empty(); }
  double Speed() const override { return speed_; }

  double speed_ = platform::kMaxSpeed;
  std::unique_ptr<Recording> recording_file_;
  std::unique_ptr<platform::Host> host_;
  std::unique_ptr<RecordingHost> recording_;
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
    *error = "ZOR_VIDEO=" + Shown(wanted) + " is not a known video host (known: " + known + ")";
    return nullptr;
  }
  Scaling scaling = Scaling::kSharp;
  if (!ScalingNamed(settings.scale.c_str(), &scaling)) {
    *error = "ZOR_SCALE=" + Shown(settings.scale) + " is not a known scaling (known: sharp, integer)";
    return nullptr;
  }
  std::optional<double> speed;
  if (!settings.fps.empty()) {
    speed = platform::ParseSpeed(settings.fps);
    if (!speed) {
      *error = "ZOR_FPS=" + Shown(settings.fps) + " is not a speed (a number of frames a second from " +
               platform::SpeedName(platform::kSlowestSpeed) + " to " +
               platform::SpeedName(platform::kFastestSpeed) + ", or max)";
      return nullptr;
    }
  }
  auto stack = std::make_unique<Stack>();
  // The recording's target is checked and its file made before any host
  // takes the screen, so that a refusal is a plain message.
  const std::string& path = settings.record;
  if (!path.empty()) {
    if (!RecordingFormatKnown(path)) {
      *error = "ZOR_RECORD=" + Shown(path) + " does not name a .gif or .png file";
      return nullptr;
    }
    std::string reason;
    stack->recording_file_ = OpenRecording(path, &reason);
    if (!stack->recording_file_) {
      *error = "cannot record to " + Shown(path) + ": " + reason;
      return nullptr;
    }
  }
  const std::string& captures = settings.capture_dir;
  stack->host_ = chosen->make(scaling, captures);
  // A window that did not open has said why; without ZOR_VIDEO the next
  // host that can serve does.
  for (const HostEntry* next = chosen + 1;
       wanted.empty() && !stack->host_->HasConsole() && next != std::end(kHosts); ++next) {
    chosen = next;
    stack->host_ = chosen->make(scaling, captures);
  }
  stack->speed_ = speed.value_or(chosen->has_screen ? platform::kVgaRefreshHz : platform::kMaxSpeed);
  if (stack->recording_file_) {
    stack->recording_ = std::make_unique<RecordingHost>(*stack->host_, *stack->recording_file_);
  }
  return stack;
}

}  // namespace zor::host
