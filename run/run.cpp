#include "run/run.h"

#include <cstdio>
#include <cstdlib>

namespace zor {
namespace {

// What the run must put back at its end, recorded by BeginRun.
struct RunRecord {
  platform::Pc* pc = nullptr;
  platform::DisplayState display;
  bool stdin_console = false;
  bool stdout_console = false;
  bool break_checking = true;
};
RunRecord run;

constexpr char kModuleName[] = "ZOR     ";
constexpr char kKeyPrompt[] = "Hit any key to return to system";

void WriteText(const char* text) {
  for (const char* p = text; *p; ++p) ThePc().dos().WriteStdout(static_cast<uint8_t>(*p));
}

void KeyPrompt(platform::Pc& pc) {
  WriteText("\r\n");
  WriteText(kKeyPrompt);
  pc.dos().FlushStdout();
  // The pause before the wait, so that a key already on its way is discarded.
  volatile int countdown = 200 * 1000;
  while (countdown > 0) countdown = countdown - 1;
  pc.keyboard.Flush();
  pc.host.WaitForKey(pc);
  pc.keyboard.Pop();  // taken without echo
  WriteText("\r\n");
}

[[noreturn]] void FinishRun(bool fatal) {
  platform::Pc& pc = ThePc();
  pc.files().CloseAll();
  if (fatal && run.stdin_console && run.stdout_console) KeyPrompt(pc);
  pc.dos().FlushStdout();
  pc.host.ShowFinalScreen(pc);

  platform::DisplayState now = pc.vga.State();
  const platform::DisplayState& start = run.display;
  if (now.mode != start.mode || now.colour != start.colour || now.columns != start.columns ||
      now.rows != start.rows) {
    pc.vga.SetMode(start.mode);
    if (start.rows != pc.vga.Rows()) pc.vga.SetTextRows(start.rows);
  }
  pc.vga.SetPage(start.page);
  pc.vga.SetCursorShape(start.cursor_shape);

  pc.dos().SetBreakChecking(run.break_checking);
  // The hosts may still write as they leave (the recording's last frames,
  // text left in the terminal): a closed pipe must not kill them.
  pc.host.Leave(pc);
  pc.dos().WriteExplanations();
  pc.dos().GuardBrokenPipe(false);
  run = RunRecord{};
  throw RunEnded{fatal ? kExitFatal : kExitEnded};
}

}  // namespace

void BeginRun(platform::Pc& pc) {
  run = RunRecord{};
  run.pc = &pc;
  run.display = pc.vga.State();
  run.stdin_console = pc.dos().StdinIsConsole();
  run.stdout_console = pc.dos().StdoutIsConsole();
  run.break_checking = pc.dos().BreakChecking();
  pc.dos().SetBreakChecking(false);
  pc.dos().GuardBrokenPipe(true);
}

platform::Pc& ThePc() {
  if (run.pc == nullptr) {
    // A fault of the program around the demo, not of the run: no report
    // can be shown without a PC.
    std::fputs("zor: ThePc() called outside a run (BeginRun has not bound a PC)\n", stderr);
    std::abort();
  }
  return *run.pc;
}

bool StdinIsConsoleForRun() { return run.stdin_console; }

void EndRun() { FinishRun(false); }

void RaiseFatalError(int code, ErrorSite site) {
  char location[10];
  std::snprintf(location, sizeof location, "%04X:%04X", site.segment, site.offset);
  WriteText("\r\n");
  WriteText(ErrorMessage(code));
  WriteText(" in ");
  WriteText("module ");
  WriteText(kModuleName);
  WriteText(" at address ");
  WriteText(location);
  WriteText("\r\n");
  FinishRun(true);
}

}  // namespace zor
