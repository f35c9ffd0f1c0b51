#include "host/select.h"

#include <strings.h>

#include <cstdlib>
#include <string_view>

#include "host/none/none_host.h"
#include "host/recorder/recorder.h"
#include "host/terminal/terminal_host.h"
#include "host/window/window_host.h"

namespace zor::host {
namespace {

struct HostEntry {
  const char* name;
  // True when this host may show the demo here; the first such whose made
  // host has a console is the default.
  bool (*available)();
  std::unique_ptr<platform::Host> (*make)();
  // How often a recording samples this host's screen; 0 means every blit.
  double record_interval_s;
};

const HostEntry kHosts[] = {
    {"window", WindowDisplayAvailable, MakeWindowHost, 1.0 / 50},
    {"terminal", [] { return TerminalHost::Available(); },
     []() -> std::unique_ptr<platform::Host> { return std::make_unique<TerminalHost>(); }, 1.0 / 50},
    {"none", [] { return true; },
     []() -> std::unique_ptr<platform::Host> { return std::make_unique<NoneHost>(); }, 0.0},
};

class Stack final : public HostStack {
 public:
  ~Stack() override {
    // The host goes before the recorder it was opened after.
    recording_.reset();
    inner_.reset();
  }
  platform::Host& host() override { return recording_ ? *recording_ : *inner_; }
  bool RecordingFailed() const override { return recorder_ && !recorder_->WriteError().empty(); }

  std::unique_ptr<platform::Host> inner_;
  std::unique_ptr<GifRecorder> recorder_;
  std::unique_ptr<RecordingHost> recording_;
};

}  // namespace

std::unique_ptr<HostStack> OpenHost(const char* video, const char* record, std::string* error) {
  std::string_view wanted = video ? video : "";
  const HostEntry* chosen = nullptr;
  for (const HostEntry& entry : kHosts) {
    if (wanted.empty() ? entry.available() : wanted == entry.name) {
      chosen = &entry;
      break;
    }
  }
  if (chosen == nullptr) {
    std::string known;
    for (const HostEntry& entry : kHosts) known += (known.empty() ? "" : ", ") + std::string(entry.name);
    *error = "ZOR_VIDEO=" + std::string(wanted) + " is not a known video host (known: " + known + ")";
    return nullptr;
  }

  const char* scale = std::getenv("ZOR_SCALE");
  if (!WindowScalingKnown(scale)) {
    *error = "ZOR_SCALE=" + std::string(scale) + " is not a known scaling (known: sharp, integer)";
    return nullptr;
  }

  auto stack = std::make_unique<Stack>();
  // The recording's target is checked and its file made before any host
  // takes the screen, so that a refusal is a plain message.
  std::string_view path = record ? record : "";
  if (!path.empty()) {
    if (path.size() < 5 || strcasecmp(std::string(path.substr(path.size() - 4)).c_str(), ".gif") != 0) {
      *error = "ZOR_RECORD=" + std::string(path) + " does not name a .gif file";
      return nullptr;
    }
    std::string reason;
    stack->recorder_ = GifRecorder::Open(std::string(path), &reason);
    if (!stack->recorder_) {
      *error = "cannot record to " + std::string(path) + ": " + reason;
      return nullptr;
    }
  }
  stack->inner_ = chosen->make();
  if (wanted.empty()) {
    // A display that answers may still refuse the client (no authority, say):
    // the window host has then said why, and the next host that can serve does.
    for (const HostEntry* next = chosen + 1; !stack->inner_->HasConsole() && next != std::end(kHosts);
         ++next) {
      if (!next->available()) continue;
      stack->inner_.reset();
      chosen = next;
      stack->inner_ = chosen->make();
    }
  }
  if (stack->recorder_) {
    stack->recording_ =
        std::make_unique<RecordingHost>(*stack->inner_, *stack->recorder_, chosen->record_interval_s);
  }
  return stack;
}

}  // namespace zor::host
