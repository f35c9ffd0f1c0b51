// The usage on Windows: its folders, cmd's and PowerShell's ways to set a
// variable, and what the console there can show.
#include "app/usage.h"

namespace zor {
namespace {

// Adjacent literals join into one string with nothing between them, so each line needs its own \n,
// or it would run into the next. Quotes and backslashes are escaped for C++: the PowerShell
// example prints as .\zor with a single backslash. The text keeps to ASCII because it is written
// as plain bytes, which a console reads through its own code page; other characters could come out
// wrong there.
constexpr char kUsage[] =
    "Usage: zor [OPTION]... [FILE.pal]\n"
    "\n"
    "Rising flames across the bottom of a 320x200, 256-colour screen, in the\n"
    "colours of the palette file zor.pal, until Esc; then three closing lines\n"
    "in 80x25 text. A DOS demo on an emulated PC of its own.\n"
    "\n"
    "Keys:\n"
    "  Esc          ends the demo\n"
    "  Alt+Enter    (window) toggles full screen\n"
    "  Ctrl+F5      (window) saves a screenshot, zor-0001.png, ..., in\n"
    "               ZOR_CAPTURE_DIR, else your Pictures folder\n"
    "  Ctrl+F11     slower: the PC's speed a step down (window, console)\n"
    "  Ctrl+F12     faster: a step up, to max\n"
    "  Pause        (window) holds the demo, and lets it go on\n"
    "  Ctrl+Alt+F5  (window) starts a recording, zor-0002.png, ..., in the\n"
    "               capture folder, and finishes it\n"
    "  Ctrl+C       (console) ends the demo; a recording is completed first\n"
    "\n"
    "Environment:\n"
    "  ZOR_VIDEO    window, terminal (this console window) or none; unset: the\n"
    "               window, else the console; none: no screen, keys from\n"
    "               standard input (zor < keys.txt), its end ends the run\n"
    "  ZOR_RECORD   a path ending in .png (an animated PNG, every frame) or\n"
    "               .gif (an animated GIF, at most 50 frames a second)\n"
    "  ZOR_SCALE    (window) sharp: as large as the window allows, the default;\n"
    "               integer: whole multiples of 320x240 only\n"
    "  ZOR_TERMINAL_GRAPHICS  (console) auto or blocks: half blocks, which is\n"
    "               all the Windows console shows (sixel and kitty are refused)\n"
    "  ZOR_FPS      frames a second the emulated PC lets the demo run: a\n"
    "               number from 0.01 to 1000000, or max (flat out); unset: 70\n"
    "               in the window or the console, max with none\n"
    "  ZOR_CAPTURE_DIR  (window) the folder for screenshots\n"
    "\n"
    "Options, each in place of its variable (--fps 35 or --fps=35):\n"
    "  --video HOST, --record FILE, --fps N|max, --scale sharp|integer,\n"
    "  --graphics auto|blocks, --capture-dir DIR as the variables above;\n"
    "  --fullscreen: the window starts filling the screen; --palette FILE:\n"
    "  FILE is the run's zor.pal, as is a .pal file dropped on zor.exe;\n"
    "  --help or /?: this text; --version: zor's version\n"
    "\n"
    "Examples:\n"
    "  cmd:         set ZOR_FPS=35\n"
    "               zor\n"
    "  PowerShell:  $env:ZOR_RECORD=\"fire.gif\"; $env:ZOR_VIDEO=\"none\"\n"
    "               .\\zor\n"
    "\n"
    "The palette: zor.pal in the current folder; where there is none, the\n"
    "zor.pal beside zor.exe (one line says so).\n"
    "\n"
    "zor.exe opens the window alone (a double-click, a shortcut); zor.com,\n"
    "which cmd and PowerShell find first for zor, is the same program for a\n"
    "console window: it waits for the run and leaves its lines there.\n"
    "\n"
    "Exit status: 0 the demo ended (Esc, the window closed); 1 a fatal report\n"
    "or a recording not written; 2 a setting or option refused; Ctrl+C or a\n"
    "closed console: C000013Ah, as Windows ends a program on Ctrl+C.\n";

}  // namespace

// The POSIX file defines the same function in the same namespace, so a build links one of the two;
// both together would be a duplicate definition. The array has internal linkage, which makes this
// pointer the way to the text for other files.
const char* UsageText() { return kUsage; }

// "/?" does not start with '-', so AnswerCommandLine would take it for a palette argument and
// refuse it with 2 if it did not ask here first. With the match, "zor /?" prints the usage and
// returns 0, or 1 when the text cannot be written. Other slash forms such as "/help" do not match
// and are refused, since they do not end in .pal.
bool AsksForHelp(std::string_view arg) { return arg == "--help" || arg == "-h" || arg == "/?"; }

}  // namespace zor
