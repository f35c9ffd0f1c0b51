// Picking the run's host from the settings, the same on every platform;
// the hosts themselves are the platform's table (host_table.h).
#include "host/open_host.h"

#include <string_view>

#include "host/capture/key_recording.h"
#include "host/capture/recording.h"
#include "host/host_table.h"
#include "host/settings/shown.h"
#include "platform/speed.h"

namespace zor::host {
namespace {

class Stack final : public OpenedHost {
 public:
  ~Stack() override {
    // The host goes before the recorders it was opened after.
    recording_.reset();
    inner_.reset();
  }
  platform::Host& host() override { return *recording_; }
  bool RecordingFailed() const override {
    return (recording_file_ && !recording_file_->WriteError().empty()) || (keyed_ && keyed_->Failed());
  }
  double Speed() const override { return speed_; }

  double speed_ = platform::kMaxSpeed;
  // Before the hosts that take from it, so that it goes after them.
  FrameTaker frames_;
  std::unique_ptr<Recording> recording_file_;
  std::unique_ptr<KeyRecording> keyed_;
  std::unique_ptr<platform::Host> inner_;
  std::unique_ptr<RecordingHost> recording_;
};

}  // namespace

const char* ChooseHost(std::string_view wanted, const std::function<bool(std::string_view name)>& available) {
  for (const HostEntry& entry : Hosts()) {
    if (wanted.empty() ? available(entry.name) : wanted == entry.name) return entry.name;
  }
  return nullptr;
}

std::unique_ptr<OpenedHost> OpenHost(const Settings& settings, std::string* error) {
  const std::span<const HostEntry> hosts = Hosts();
  const std::string_view wanted = VideoName(settings.video);
  const char* name = ChooseHost(wanted, [&settings, hosts](std::string_view name) {
    for (const HostEntry& entry : hosts) {
      if (name == entry.name) return entry.available(settings);
    }
    return false;
  });
  const HostEntry* chosen = nullptr;
  for (const HostEntry& entry : hosts) {
    if (name != nullptr && std::string_view(name) == entry.name) chosen = &entry;
  }
  if (chosen == nullptr) {
    *error = "this zor has no " + std::string(wanted) + " host";
    return nullptr;
  }

  auto stack = std::make_unique<Stack>();
  // The recording's target is checked and its file made before any host
  // takes the screen, so that a refusal is a plain message.
  const std::string& path = settings.record;
  if (!path.empty()) {
    std::string reason;
    stack->recording_file_ = OpenRecording(path, settings.record_format, &reason);
    if (!stack->recording_file_) {
      *error = "cannot record to " + Shown(path) + ": " + reason;
      return nullptr;
    }
  }
  stack->inner_ = chosen->make(settings, stack->frames_);
  if (wanted.empty()) {
    // A display that answers may still refuse the client (no authority, say):
    // the window host has then said why, and the next host that can serve does.
    for (const HostEntry* next = chosen + 1;
         !stack->inner_->HasConsole() && next != hosts.data() + hosts.size(); ++next) {
      if (!next->available(settings)) continue;
      stack->inner_.reset();
      chosen = next;
      stack->inner_ = chosen->make(settings, stack->frames_);
    }
  }
  stack->speed_ = settings.fps.value_or(chosen->has_screen ? platform::kVgaRefreshHz : platform::kMaxSpeed);
  // The recording key's recordings go where screenshots go; a host without
  // a screen has no key to press.
  if (chosen->has_screen) stack->keyed_ = std::make_unique<KeyRecording>(CaptureFolder(settings), stderr);
  stack->recording_ = std::make_unique<RecordingHost>(*stack->inner_, stack->frames_,
                                                      stack->recording_file_.get(), stack->keyed_.get());
  return stack;
}

}  // namespace zor::host
