// The usage on a POSIX system.
#include "app/usage.h"

namespace zor {
namespace {

// ZOR_PALETTE_DIR comes from the build: where `make install` puts the
// shipped palette.
constexpr char kUsage[] =
    "Usage: zor [OPTION]... [FILE.pal]\n"
    "\n"
    "Rising flames across the bottom of a 320x200, 256-colour screen, in the\n"
    "colours of the palette file zor.pal, until Esc; then three closing lines\n"
    "in 80x25 text. A DOS demo on an emulated PC of its own.\n"
    "\n"
    "Options (--fps 35 or --fps=35), each in place of the variable named:\n"
    "  --video HOST    ZOR_VIDEO: window, terminal or none; unset: a window where\n"
    "                  a graphical display answers, else the terminal, else none\n"
    "                  (keys from standard input, its end ends the run)\n"
    "  --record FILE   ZOR_RECORD: a path ending in .png (an animated PNG, every\n"
    "                  frame) or .gif (an animated GIF, at most 50 frames a second)\n"
    "  --fps N|max     ZOR_FPS: frames a second the emulated PC lets the demo run:\n"
    "                  a number from 0.01 to 1000000, or max (flat out); unset: 70\n"
    "                  in a window or a terminal, max with none\n"
    "  --scale sharp|integer  ZOR_SCALE (window): sharp, as large as the window\n"
    "                  allows, the default; integer, whole multiples of 320x240\n"
    "  --graphics auto|sixel|kitty|kitty-direct|blocks  ZOR_TERMINAL_GRAPHICS\n"
    "                  (terminal): auto, real pixels where the terminal answers\n"
    "                  that it shows images (kitty's protocol or sixel), else half\n"
    "                  blocks, the default; kitty-direct: kitty's protocol without\n"
    "                  shared memory\n"
    "  --capture-dir DIR  ZOR_CAPTURE_DIR: the folder for screenshots; unset: your\n"
    "                  pictures folder, else home\n"
    "  --fullscreen    (window) starts filling the screen\n"
    "  --palette FILE  FILE is the run's zor.pal; so is a lone FILE.pal argument\n"
    "  -h, --help      this text\n"
    "  --version       zor's version\n"
    "\n"
    "Keys:\n"
    "  Esc          ends the demo\n"
    "  Alt+Enter    (window) toggles full screen\n"
    "  Ctrl+F5      (window) saves a screenshot, zor-0001.png, ..., in the\n"
    "               capture folder\n"
    "  Ctrl+F11     slower: the PC's speed a step down (window, terminal)\n"
    "  Ctrl+F12     faster: a step up, to max\n"
    "  Pause        (window; Ctrl+F10 in a terminal) holds the demo, and lets\n"
    "               it go on\n"
    "  Ctrl+Alt+F5  (or Ctrl+Shift+F5, where the desktop keeps Ctrl+Alt+F5)\n"
    "               starts a recording, zor-0002.png, ..., in the capture\n"
    "               folder, and finishes it\n"
    "\n"
    "The palette: zor.pal in the current directory. The installed one is\n"
    "  " ZOR_PALETTE_DIR
    "/zor.pal\n"
    "and the menu entry starts zor in that folder; so does an installed zor\n"
    "started in a folder without a zor.pal.\n"
    "\n"
    "Exit status: 0 the demo ended (Esc, the window closed); 1 a fatal report\n"
    "or a recording not written; 2 a setting or option refused; 128+n ended\n"
    "by signal n (130 for Ctrl+C).\n";

}  // namespace

// Hands out a pointer to the constant array itself, which lives as long as the program, so a
// caller neither frees it nor copies it. AnswerCommandLine writes it with fputs, not as a printf
// format, so a percent sign in the text would print as it stands, and the last line must bring its
// own newline. The text is not built from kValueOptions: an option added, renamed or dropped there
// has to be changed here by hand, as do the exit codes listed at the end.
const char* UsageText() { return kUsage; }

// Compares the whole argument, letter case included, so "--help=x" and "-help" do not match and
// are refused as unknown options with 2. Arguments are taken in order: "zor --nonsense --help" is
// refused at its first argument and prints no usage, while in "zor --fps --help" the second word
// is taken as the value of --fps and is not tested here. After "--" AnswerCommandLine no longer
// asks, and "-h" is then refused because it does not end in .pal.
bool AsksForHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

}  // namespace zor
