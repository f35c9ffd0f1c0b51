// A real terminal for the whole-run tests: a tmux server of the test's own
// (its socket in the test's folder, which goes with it) with one session
// whose pane runs a shell script, read back with capture-pane.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/process.h"
#include "tests/e2e/terminal_capture.h"

namespace zor::testing {

class TmuxServer {
 public:
  // `dir`: the test's folder, where the configuration, the socket and (with
  // Start's `record`) the file "sent" go.
  explicit TmuxServer(const std::filesystem::path& dir) : dir_(dir) {
    static int counter = 0;
    name_ = "zor-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\n"
                                         "set -g default-terminal tmux-256color\n"
                                         "set -g history-limit 0\n";
  }
  ~TmuxServer() { Stop(); }
  // The server ends, and with it its pane and what runs there (as when a
  // terminal window is closed).
  void Stop() {
    if (started_) Run({"kill-server"});
    started_ = false;
  }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // Starts the session: a pane of `columns` x `rows` running `command` (a
  // shell command line). With `record`, every byte the pane is sent goes to
  // "sent", in the same command, so that nothing goes unrecorded. The
  // result says "tmux did not start its session" and why when it failed.
  std::string Start(int columns, int rows, const std::string& command, bool record = true) {
    started_ = true;
    std::vector<std::string> args = {"new-session",        "-d",   "-x", std::to_string(columns), "-y",
                                     std::to_string(rows), command};
    if (record) args.insert(args.end(), {";", "pipe-pane", "-o", "cat > sent"});
    const ProcessResult r = Run(args);
    return r.exit_code == 0 ? "" : "tmux did not start its session: " + r.err;
  }

  // A tmux command to this server.
  ProcessResult Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"tmux", "-L", name_, "-f", (dir_ / "tmux.conf").string()});
    return RunProgram(args, {"TMUX=", "TMUX_TMPDIR=" + dir_.string()}, dir_.string(), "");
  }
  std::string Out(std::vector<std::string> args) const { return Run(std::move(args)).out; }

  // The pane's text; with `escapes`, its colours as SGR sequences too;
  // with `joined`, wrapped lines joined.
  std::string Text(bool escapes = false, bool joined = false) const {
    std::vector<std::string> args = {"capture-pane", "-p"};
    if (escapes) args.push_back("-e");
    if (joined) args.push_back("-J");
    return Out(args);
  }
  std::vector<std::string> Lines(bool joined = false) const {
    std::vector<std::string> lines;
    std::stringstream text(Text(false, joined));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  // A format of tmux's (display-message), such as "#{alternate_on}".
  std::string Display(const std::string& format) const {
    std::string out = Out({"display-message", "-p", format});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  bool SendKeys(const std::vector<std::string>& keys) const {
    std::vector<std::string> args = {"send-keys"};
    args.insert(args.end(), keys.begin(), keys.end());
    return Run(args).exit_code == 0;
  }
  // The pane's cells, palette colours as the bytes it was sent set them.
  Capture Cells() const { return ParseCapture(Text(true), PaletteOf(ReadFile(dir_ / "sent"))); }

 private:
  std::filesystem::path dir_;
  std::string name_;
  bool started_ = false;
};

}  // namespace zor::testing
