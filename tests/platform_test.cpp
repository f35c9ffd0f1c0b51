#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/end_signals.h"
#include "platform/fatal_cleanup.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/pty.h"
#include "tests/support/fakes.h"
#include "tests/support/temp_folder.h"

namespace zor::platform {
namespace {

namespace fs = std::filesystem;

TEST(Vga, DacKeepsSixBitsAndAdvancesAfterTheThirdByte) {
  Vga vga;
  vga.SetMode(kModeGraphics);
  vga.OutPort(kDacWriteIndexPort, 254);
  const uint8_t bytes[] = {0xFF, 0x40, 0x81, 1, 2, 3, 4, 5, 6};
  for (uint8_t b : bytes) vga.OutPort(kDacDataPort, b);
  EXPECT_EQ(vga.Colours()[254], (Rgb6{0x3F, 0x00, 0x01}));
  EXPECT_EQ(vga.Colours()[255], (Rgb6{1, 2, 3}));
  EXPECT_EQ(vga.Colours()[0], (Rgb6{4, 5, 6}));  // the index wraps to 0
  EXPECT_EQ(vga.InPort(kDacWriteIndexPort), 1);
}

TEST(Vga, ModeSetLoadsTheDefaultColours) {
  Vga vga;
  vga.SetMode(kModeGraphics);
  vga.OutPort(kDacWriteIndexPort, 40);
  for (int i = 0; i < 3; ++i) vga.OutPort(kDacDataPort, 9);
  vga.SetMode(kModeGraphics);
  struct Case {
    int index;
    Rgb6 colour;
  };
  const Case graphics[] = {
      {0, {0, 0, 0}},           {6, {0x2A, 0x15, 0}},      {15, {0x3F, 0x3F, 0x3F}}, {16, {0, 0, 0}},
      {31, {0x3F, 0x3F, 0x3F}}, {32, {0, 0, 0x3F}},        {40, {0x3F, 0, 0}},       {44, {0x3F, 0x3F, 0}},
      {104, {0, 0, 0x1C}},      {247, {0x0B, 0x0C, 0x10}}, {248, {0, 0, 0}},         {255, {0, 0, 0}}};
  for (Case c : graphics) EXPECT_EQ(vga.Colours()[c.index], c.colour) << c.index;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(vga.AttributeColourIndex(i), i);

  // Colour text: attribute colours select the EGA entries of the DAC.
  vga.SetMode(kModeText80);
  const int text_index[16] = {0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(vga.AttributeColourIndex(i), text_index[i]);
  EXPECT_EQ(vga.Colours()[0x14], (Rgb6{0x2A, 0x15, 0}));  // brown
  EXPECT_EQ(vga.Colours()[7], (Rgb6{0x2A, 0x2A, 0x2A}));
  EXPECT_EQ(vga.Colours()[0x38], (Rgb6{0x15, 0x15, 0x15}));
  EXPECT_EQ(vga.Colours()[0x3F], (Rgb6{0x3F, 0x3F, 0x3F}));
}

TEST(Vga, TeletypeWrapsAndScrollsInText) {
  Vga vga;
  vga.SetCursor(24, 78);
  vga.WriteTeletype('a', 7);
  vga.WriteTeletype('b', 7);  // fills the last cell: wraps, scrolling the screen
  vga.WriteTeletype('c', 7);
  EXPECT_EQ(vga.Cell(23, 78) & 0xFF, 'a');
  EXPECT_EQ(vga.Cell(23, 79) & 0xFF, 'b');
  EXPECT_EQ(vga.Cell(24, 0) & 0xFF, 'c');
  EXPECT_EQ(vga.CursorRow(), 24);
  EXPECT_EQ(vga.CursorColumn(), 1);
  vga.WriteTeletype('\r', 7);
  vga.WriteTeletype('\n', 7);
  EXPECT_EQ(vga.Cell(23, 0) & 0xFF, 'c');
  EXPECT_EQ(vga.CursorColumn(), 0);
}

TEST(Vga, TeletypeDrawsEightByEightGlyphsInGraphics) {
  Vga vga;
  vga.SetMode(kModeGraphics);
  vga.SetCursor(2, 3);
  // The left and the upper half blocks: a glyph mirrored or upside down
  // shows in either.
  vga.WriteTeletype(0xDD, 15);
  vga.WriteTeletype(0xDF, 15);
  for (int y = 16; y < 24; ++y) {
    for (int x = 24; x < 40; ++x) {
      const bool ink = x < 32 ? x < 28 : y < 20;
      ASSERT_EQ(vga.Pixels()[y * 320 + x], ink ? 15 : 0) << x << "," << y;
    }
  }
  EXPECT_EQ(vga.CursorColumn(), 5);
  EXPECT_TRUE(vga.GlyphStands(2, 3));
  EXPECT_TRUE(vga.GlyphStands(2, 4));
  // Drawn over, blank, or never drawn: no text stands there.
  vga.Pixels()[16 * 320 + 24] = 40;
  vga.WriteTeletype(' ', 15);
  EXPECT_FALSE(vga.GlyphStands(2, 3));
  EXPECT_FALSE(vga.GlyphStands(2, 5));
  EXPECT_FALSE(vga.GlyphStands(0, 0));
}

TEST(KeyboardBuffer, HoldsFifteenKeysInOrder) {
  KeyboardBuffer keys;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(keys.Push({static_cast<uint8_t>('a' + i), 0}), i < 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(keys.Pop()->character, 'a' + i);
  EXPECT_FALSE(keys.Pop().has_value());
}

TEST(PcKeyboard, KeysGiveTheBiosPairs) {
  struct Case {
    const char* name;
    std::optional<KeyPress> got;
    std::optional<KeyPress> want;
  };
  const Case cases[] = {
      {"Esc", LayoutFreeKey(PcKey::kEsc, false), KeyPress{0x1B, 0x01}},
      {"Enter", LayoutFreeKey(PcKey::kEnter, false), KeyPress{0x0D, 0x1C}},
      {"Backspace", LayoutFreeKey(PcKey::kBackspace, false), KeyPress{0x08, 0x0E}},
      {"Tab", LayoutFreeKey(PcKey::kTab, false), KeyPress{0x09, 0x0F}},
      {"Shift+Tab", LayoutFreeKey(PcKey::kTab, true), KeyPress{0x00, 0x0F}},
      {"F1", LayoutFreeKey(FunctionKey(1), false), KeyPress{0, 0x3B}},
      {"F10", LayoutFreeKey(FunctionKey(10), false), KeyPress{0, 0x44}},
      {"F11", LayoutFreeKey(FunctionKey(11), false), KeyPress{0, 0x85}},
      {"F12", LayoutFreeKey(FunctionKey(12), true), KeyPress{0, 0x86}},
      {"Up", LayoutFreeKey(PcKey::kUp, false), KeyPress{0, 0x48}},
      {"keypad 3 as Page Down", LayoutFreeKey(PcKey::kKeypad3, false), KeyPress{0, 0x51}},
      {"Delete", LayoutFreeKey(PcKey::kDelete, false), KeyPress{0, 0x53}},
      {"a letter types by the layout", LayoutFreeKey(PcKey::kA, false), std::nullopt},
      {"keypad 5", LayoutFreeKey(PcKey::kKeypad5, false), std::nullopt},
      {"Alt+X", ExtendedKey(PcKey::kX), KeyPress{0, 0x2D}},
      {"Ctrl+A", ControlCodeKey(0x01), KeyPress{0x01, 0x1E}},
      {"Ctrl+C", ControlCodeKey(0x03), KeyPress{0x03, 0x2E}},
      {"Ctrl+Z", ControlCodeKey(0x1A), KeyPress{0x1A, 0x2C}},
      {"CR is Enter", ControlCodeKey(0x0D), KeyPress{0x0D, 0x1C}},
      {"LF is Ctrl+Enter", ControlCodeKey(0x0A), KeyPress{0x0A, 0x1C}},
      {"BS is Backspace", ControlCodeKey(0x08), KeyPress{0x08, 0x0E}},
      {"DEL is Backspace", ControlCodeKey(0x7F), KeyPress{0x08, 0x0E}},
      {"ESC", ControlCodeKey(0x1B), KeyPress{0x1B, 0x01}},
      {"Ctrl+Backslash", ControlCodeKey(0x1C), KeyPress{0x1C, 0x2B}},
      {"Ctrl+_", ControlCodeKey(0x1F), KeyPress{0x1F, 0x0C}},
      {"NUL", ControlCodeKey(0x00), std::nullopt},
      {"a printable byte", ControlCodeKey('a'), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(PcKeyboard, UsKeysOfPrintableCharacters) {
  const std::pair<uint8_t, uint8_t> cases[] = {
      {'a', 0x1E}, {'A', 0x1E}, {'m', 0x32}, {' ', 0x39}, {'!', 0x02}, {'0', 0x0B},  {'@', 0x03},
      {'_', 0x0C}, {'{', 0x1A}, {'"', 0x28}, {'~', 0x29}, {'|', 0x2B}, {0x1F, 0x00}, {0x7F, 0x00},
  };
  for (auto [c, scan] : cases) EXPECT_EQ(ScanCode(UsKeyOf(c)), scan) << "character " << int{c};
  EXPECT_EQ(LetterKey(U'q'), PcKey::kQ);
  EXPECT_EQ(LetterKey(U'1'), PcKey::kNone);
  EXPECT_EQ(FunctionKey(13), PcKey::kNone);
}

TEST(Utf8, DecodesCharactersAndMarksEachMalformedSequence) {
  constexpr char32_t kBad = Utf8Decoder::kMalformed;
  struct Case {
    const char* name;
    std::string_view text;
    std::u32string want;
  };
  const Case cases[] = {
      {"ASCII", "aZ", U"aZ"},
      {"two bytes", "\xC3\xA9", U"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", U"\u20AC"},
      {"four bytes", "\xF0\x9F\x94\xA5", U"\U0001F525"},
      {"the last character", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"overlong two bytes", "\xC0\xAF", {kBad, kBad}},
      {"overlong three bytes", "\xE0\x80\xAF", {kBad}},
      {"a surrogate", "\xED\xA0\x80", {kBad}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {kBad}},
      {"a stray continuation byte",
       "\x80"
       "a",
       {kBad, U'a'}},
      {"broken off by ASCII",
       "\xC3"
       "a",
       {kBad, U'a'}},
      {"broken off by a lead byte", "\xE2\x82\xC3\xA9", {kBad, U'\u00E9'}},
      {"cut at the end", "a\xE2\x82", {U'a', kBad}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf8(c.text), c.want) << c.name;
}

TEST(DosNames, FollowTheCharacterAndPartRules) {
  using enum FileError;
  struct Case {
    const char* name;
    FileError error;
  };
  const Case cases[] = {
      {"zor.pal", kNone},
      {"ZOR.PAL", kNone},
      {"a/b.c/zor.pal", kNone},
      {"./zor.pal", kNone},
      {"C:zor.pal", kNone},
      {"CONSOLE.pal", kNone},
      {"x\x01.pal", kBadFileName},
      {"a+b.pal", kBadFileName},
      {"a,b.pal", kBadFileName},
      {"a;b.pal", kBadFileName},
      {"a=b.pal", kBadFileName},
      {"a[b].pal", kBadFileName},
      {"a|b.pal", kBadFileName},
      {"a*.pal", kBadFileName},
      {"a?.pal", kBadFileName},
      {"\"a\".pal", kBadFileName},
      {"ab:c.pal", kBadFileName},
      {"a.b.pal", kBadFileName},
      {".pal", kBadFileName},
      {"a/.x/b.pal", kBadFileName},
      {"/../zor.pal", kBadFileName},
      {"KYBD:", kDeviceUnavailable},
      {"scrn:x", kDeviceUnavailable},
      {"COM1:", kDeviceUnavailable},
      {"LPT3:foo", kDeviceUnavailable},
      {"PIPE:x", kDeviceUnavailable},
  };
  for (Case c : cases) EXPECT_EQ(CheckDosName(c.name), c.error) << c.name;
}

// A file system whose calls fail with a chosen errno.
class FailingFiles : public SystemFiles {
 public:
  int open_errno = 0;
  int read_errno = 0;
  int Open(const char* path, int flags) override {
    if (open_errno) {
      errno = open_errno;
      return -1;
    }
    return SystemFiles::Open(path, flags);
  }
  long Read(int fd, void* buffer, std::size_t size) override {
    if (read_errno) {
      errno = read_errno;
      return -1;
    }
    return SystemFiles::Read(fd, buffer, size);
  }
};

class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.path();
    std::filesystem::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "Zor.Pal") << "JASC-PAL\r\n";
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  testing::TempFolder folder_;
  std::filesystem::path dir_, old_;
};

TEST_F(DosFilesTest, OpenMapsHostFailures) {
  using enum FileError;
  struct Case {
    const char* name;
    int open_errno;
    FileError error;
  };
  const Case cases[] = {
      {"missing.pal", 0, kFileNotFound},   {"nodir/zor.pal", 0, kPathNotFound},
      {"sub", 0, kPathFileAccess},         {"zor.pal", EACCES, kPathFileAccess},
      {"zor.pal", EPERM, kPathFileAccess}, {"zor.pal", EMFILE, kFileNotFound},
      {"zor.pal", ENFILE, kFileNotFound},  {"zor.pal", ENOMEM, kOutOfMemory},
      {"zor.pal", EIO, kDeviceIoError},    {"zor.pal", ENAMETOOLONG, kBadFileName},
      {"zor.pal", ENOTDIR, kPathNotFound},
  };
  for (Case c : cases) {
    FailingFiles system;
    system.open_errno = c.open_errno;
    DosFiles files(system);
    FileResult r = files.Open(c.name);
    EXPECT_EQ(r.error, c.error) << c.name << " errno " << c.open_errno;
    EXPECT_EQ(files.OpenCount(), 0);
  }
}

TEST_F(DosFilesTest, OpensByNameWithoutRegardToCaseAndReads) {
  FailingFiles system;
  DosFiles files(system);
  FileResult r = files.Open("zor.pal");
  ASSERT_EQ(r.error, FileError::kNone);
  char buffer[32];
  ReadResult read = files.Read(r.handle, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, read.bytes), "JASC-PAL\r\n");
  EXPECT_EQ(files.Read(r.handle, buffer, sizeof buffer).bytes, 0u);
  system.read_errno = EIO;
  EXPECT_EQ(files.Read(r.handle, buffer, sizeof buffer).error, FileError::kDeviceIoError);
  system.read_errno = EAGAIN;
  EXPECT_EQ(files.Read(r.handle, buffer, sizeof buffer).error, FileError::kPathFileAccess);
  EXPECT_EQ(files.OpenCount(), 1);
  files.CloseAll();
  EXPECT_EQ(files.OpenCount(), 0);
}

// The PC's own current directory: relative names are looked up there, not
// in the process's; and each failure says which file, in which folder, and why.
TEST_F(DosFilesTest, OpensInThePcsDirectoryAndSaysWhyAnOpenFailed) {
  std::filesystem::create_directories(dir_ / "other");
  std::ofstream(dir_ / "other" / "ZOR.PAL") << "x";
  const std::string here = dir_.string(), sub = (dir_ / "sub").string();
  struct Case {
    std::string directory;
    const char* name;
    int open_errno;
    std::string why;  // empty: opened
  };
  const Case cases[] = {
      {"", "zor.pal", 0, ""},
      {(dir_ / "other").string(), "zor.pal", 0, ""},
      {sub, "zor.pal", 0, "there is no zor.pal in " + sub},
      {"", "missing.pal", 0, "there is no missing.pal in " + here},
      {"", "sub", 0, "sub in " + here + " is a folder, not a file"},
      {sub, "../sub", 0, "sub in " + sub + "/.. is a folder, not a file"},
      {"", "zor.pal", EACCES, "zor.pal in " + here + " can't be opened: Permission denied"},
      {"", "/nodir/zor.pal", 0, "zor.pal in /nodir can't be opened: No such file or directory"},
      {"", "a\"b", 0, "a\"b is not a valid DOS file name"},
  };
  for (const Case& c : cases) {
    FailingFiles system;
    system.open_errno = c.open_errno;
    DosFiles files(system, c.directory);
    FileResult r = files.Open(c.name);
    EXPECT_EQ(r.error == FileError::kNone, c.why.empty()) << c.name << " in " << c.directory;
    EXPECT_EQ(files.LastFailure(), c.why) << c.name << " in " << c.directory;
  }

  FailingFiles system;
  DosFiles files(system);
  FileResult r = files.Open("zor.pal");
  ASSERT_EQ(r.error, FileError::kNone);
  system.read_errno = EIO;
  char buffer[8];
  EXPECT_EQ(files.Read(r.handle, buffer, sizeof buffer).error, FileError::kDeviceIoError);
  EXPECT_EQ(files.LastFailure(), "zor.pal in " + here + " can't be read: Input/output error");
}

// Lines for standard error wait for the end of the run while standard error
// is a terminal (it is then the screen the host draws on), else go at once.
TEST(Dos, ExplanationsWaitForTheEndOnlyOnATerminal) {
  for (bool terminal : {false, true}) {
    testing::FakeHost host;
    testing::FakeHandles handles;
    handles.stderr_terminal = terminal;
    Pc pc({.host = &host, .handles = &handles});
    pc.dos().Explain("one");
    pc.dos().Explain("two");
    EXPECT_EQ(handles.errors, terminal ? "" : "zor: one\nzor: two\n") << terminal;
    pc.dos().WriteExplanations();
    EXPECT_EQ(handles.errors, "zor: one\nzor: two\n") << terminal;
    pc.dos().WriteExplanations();
    EXPECT_EQ(handles.errors, "zor: one\nzor: two\n") << "written once";
  }
}

TEST(Dos, RedirectedStdinIsReadInBlocksAndEndsCleanly) {
  testing::FakeHost host;
  testing::FakeHandles handles;
  handles.input = std::string(10000, 'k');
  Pc pc({.host = &host, .handles = &handles});
  int count = 0;
  while (pc.dos().ReadStdinByte() == 'k') ++count;
  EXPECT_EQ(count, 10000);
  EXPECT_LE(handles.input_reads, 4);
  EXPECT_EQ(pc.dos().ReadStdinByte(), -1);

  testing::FakeHandles closed;
  closed.input_closed = true;
  Pc pc2({.host = &host, .handles = &closed});
  EXPECT_EQ(pc2.dos().ReadStdinByte(), -1);
}

TEST(Dos, ConsoleOnAHostWithAScreenUnlessRedirected) {
  struct Case {
    bool host_console, stdin_tty, stdin_device, stdout_tty, stdin_console, stdout_console;
  };
  const Case cases[] = {{false, true, false, true, false, false},
                        {true, true, false, true, true, true},
                        {true, false, false, true, false, true},
                        {true, true, false, false, true, false},
                        // /dev/null, as a menu starts programs: the keyboard stays the input
                        {true, false, true, false, true, false},
                        {false, false, true, false, false, false}};
  for (Case c : cases) {
    testing::FakeHost host;
    host.console = c.host_console;
    testing::FakeHandles handles;
    handles.stdin_terminal = c.stdin_tty;
    handles.stdin_device = c.stdin_device;
    handles.stdout_terminal = c.stdout_tty;
    Pc pc({.host = &host, .handles = &handles});
    EXPECT_EQ(pc.dos().StdinIsConsole(), c.stdin_console);
    EXPECT_EQ(pc.dos().StdoutIsConsole(), c.stdout_console);
    pc.dos().WriteStdout('x');
    pc.dos().FlushStdout();
    EXPECT_EQ(handles.output, c.stdout_console ? "" : "x");
    EXPECT_EQ(pc.vga.Cell(0, 0) & 0xFF, c.stdout_console ? 'x' : ' ');
  }
}

// Only what a shell's | and < give is redirected input; a terminal, /dev/null
// and other devices or sockets are not.
TEST(StandardHandles, OnlyAPipeOrARegularFileIsRedirected) {
  const testing::TempFolder folder;
  const std::filesystem::path file = folder.path() / "keys";
  std::ofstream(file) << "keys";
  int pipe_fds[2] = {-1, -1}, socket_fds[2] = {-1, -1};
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, socket_fds), 0);
  const int pty = testing::OpenPseudoTerminal();
  ASSERT_GE(pty, 0);
  struct Case {
    const char* name;
    int fd;
    bool redirected;
  };
  const Case cases[] = {
      {"pipe", pipe_fds[0], true},
      {"regular file", open(file.c_str(), O_RDONLY), true},
      {"/dev/null", open("/dev/null", O_RDONLY), false},
      {"/dev/zero", open("/dev/zero", O_RDONLY), false},
      {"pseudo-terminal", pty, false},
      {"socket", socket_fds[0], false},
      {"closed", 1000, false},
  };
  StandardHandles handles;
  for (const Case& c : cases) {
    EXPECT_EQ(handles.IsRedirected(c.fd), c.redirected) << c.name;
    if (c.fd != 1000) close(c.fd);
  }
  for (int fd : {pipe_fds[1], socket_fds[1]}) close(fd);
}

// Each of the four signals that ask the run to end is only recorded while
// the handlers are in place (the first of several is the one kept), and the
// process then ends by it; one ignored from the start stays ignored.
TEST(EndSignals, RecordTheRequestThenEndTheProcessByIt) {
  struct Case {
    const char* name;
    std::vector<int> sent;
    bool ignored_before;
    int ends_by;  // 0: the child goes on and exits 0
  };
  const Case cases[] = {
      {"SIGTERM", {SIGTERM}, false, SIGTERM},
      {"SIGHUP", {SIGHUP}, false, SIGHUP},
      {"SIGINT", {SIGINT}, false, SIGINT},
      {"SIGQUIT", {SIGQUIT}, false, SIGQUIT},
      {"the first of two", {SIGINT, SIGTERM}, false, SIGINT},
      {"ignored before", {SIGTERM}, true, 0},
  };
  for (const Case& c : cases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (c.ignored_before) signal(c.sent[0], SIG_IGN);
      {
        EndSignals end;
        testing::FakeHost host;
        Pc pc({.host = &host});
        if (pc.QuitRequested()) _exit(10);
        for (int s : c.sent) raise(s);  // recorded only: the child goes on
        const bool requested = c.ends_by != 0;
        if (EndSignals::Requested() != c.ends_by || pc.QuitRequested() != requested) _exit(11);
        end.EndProcessIfRequested();
        if (requested) _exit(12);  // still alive after the end by the signal
      }
      // The handlers found are back: the ignored one is still ignored.
      struct sigaction now {};
      sigaction(c.sent[0], nullptr, &now);
      _exit(now.sa_handler == SIG_IGN ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.ends_by != 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.ends_by) << c.name << ": status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": status " << status;
    }
  }
}

// A request to end wakes a wait for standard input that stays open with
// nothing on it: the read fails as interrupted instead of waiting on.
TEST(EndSignals, CutAWaitForInputShort) {
  int input[2], ready[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(input[0], 0);
    EndSignals end;
    alarm(10);  // a read that never returns ends the child by SIGALRM
    char byte = 'r';
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    StandardHandles handles;
    const long n = handles.Read(0, &byte, 1);
    _exit(n < 0 && errno == EINTR && EndSignals::Requested() == SIGTERM ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  // The child asleep: after the byte it only reads, so it waits in the read.
  ASSERT_TRUE(testing::WaitFor([&] {
    const std::string stat = testing::ReadFile("/proc/" + std::to_string(child) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
  })) << "the child never waited in its read";
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  for (int fd : {input[0], input[1], ready[0], ready[1]}) close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// The restore function's mark, written where a signal handler may write.
int restore_mark_fd = -1;
void MarkRestored() {
  const char mark = 'r';
  if (write(restore_mark_fd, &mark, 1) != 1) _exit(20);
}

// A real crash: a store through a null pointer, which the undefined
// behaviour checker of a sanitizer build would stop before the signal.
__attribute__((no_sanitize("undefined"))) void StoreThroughNull() {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

// A signal that ends the process at once, a real crash and an abort among
// them, first runs the restore function, then removes the files (by name
// in a folder held open, or in the current folder) and shared memory
// objects listed, but not one taken off the list, and the process then ends
// by that signal; one ignored from the start stays ignored, and nothing is
// removed then.
TEST(FatalCleanup, RemovesWhatIsListedThenEndsByTheSignal) {
  struct Case {
    const char* name;
    int signal;
    bool ignored_before;
  };
  const Case cases[] = {
      {"SIGABRT", SIGABRT, false},         {"SIGSEGV", SIGSEGV, false},
      {"SIGUSR1", SIGUSR1, false},         {"SIGPIPE", SIGPIPE, false},
      {"SIGRTMIN+3", SIGRTMIN + 3, false}, {"SIGUSR2 ignored before", SIGUSR2, true},
  };
  testing::TempFolder folder;
  const std::string shm_name = "/zor-test-cleanup-" + std::to_string(getpid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"in-folder", "in-current", "kept"}) std::ofstream(folder / name) << "x";
    const int shm = shm_open(shm_name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(shm, 0) << std::strerror(errno);
    close(shm);
    int mark[2];
    ASSERT_EQ(pipe(mark), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (c.ignored_before) signal(c.signal, SIG_IGN);
      if (chdir(folder.path().c_str()) != 0) _exit(21);
      const int dir_fd = open(".", O_RDONLY | O_DIRECTORY);
      restore_mark_fd = mark[1];
      FatalCleanup::SetRestore(MarkRestored);
      if (FatalCleanup::AddFile(dir_fd, "in-folder") < 0) _exit(22);
      if (FatalCleanup::AddFile(AT_FDCWD, (folder / "in-current").c_str()) < 0) _exit(23);
      if (FatalCleanup::AddSharedMemory(shm_name.c_str()) < 0) _exit(24);
      const int kept = FatalCleanup::AddFile(dir_fd, "kept");
      if (kept < 0) _exit(25);
      FatalCleanup::Remove(kept);
      if (c.signal == SIGSEGV) {
        StoreThroughNull();
      } else if (c.signal == SIGABRT) {
        std::abort();
      } else {
        raise(c.signal);
      }
      _exit(c.ignored_before ? 0 : 26);
    }
    close(mark[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    char byte = 0;
    const bool restored = read(mark[0], &byte, 1) == 1;
    close(mark[0]);
    const bool shm_left = shm_unlink(shm_name.c_str()) == 0;
    if (c.ignored_before) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      EXPECT_FALSE(restored);
      EXPECT_TRUE(fs::exists(folder / "in-folder"));
      EXPECT_TRUE(shm_left);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
      EXPECT_TRUE(restored);
      EXPECT_FALSE(fs::exists(folder / "in-folder"));
      EXPECT_FALSE(fs::exists(folder / "in-current"));
      EXPECT_FALSE(shm_left);
    }
    EXPECT_TRUE(fs::exists(folder / "kept"));
  }
}

// The list holds as many as it says, and an entry taken off is free again.
TEST(FatalCleanup, ListHoldsItsEntriesAndReusesFreedOnes) {
  std::vector<int> entries;
  for (int i = 0; i < FatalCleanup::kEntries; ++i)
    entries.push_back(FatalCleanup::AddFile(AT_FDCWD, "no-such-name"));
  EXPECT_EQ(std::count(entries.begin(), entries.end(), -1), 0);
  EXPECT_EQ(FatalCleanup::AddFile(AT_FDCWD, "one-too-many"), -1);
  FatalCleanup::Remove(entries[5]);
  EXPECT_EQ(FatalCleanup::AddFile(AT_FDCWD, "again"), entries[5]);
  EXPECT_EQ(FatalCleanup::AddFile(AT_FDCWD, std::string(PATH_MAX, 'a').c_str()), -1) << "too long";
  FatalCleanup::Remove(entries[5]);
  for (int entry : entries) FatalCleanup::Remove(entry);
}

TEST(Speed, NamesAndTitles) {
  EXPECT_EQ(SpeedName(70), "70");
  EXPECT_EQ(SpeedName(2.5), "2.5");
  EXPECT_EQ(SpeedName(kMaxSpeed), "max");
  const struct {
    double fps;
    const char* dash;
    std::string title;
  } titles[] = {
      {70, "\u2013", "zor \u2013 70 frames/s \u2013 Esc ends"},
      {1, "\u2013", "zor \u2013 1 frame/s \u2013 Esc ends"},
      {0.5, "-", "zor - 0.5 frames/s - Esc ends"},
      {kMaxSpeed, "-", "zor - max frames/s - Esc ends"},
  };
  for (const auto& t : titles) EXPECT_EQ(SpeedTitle(t.fps, t.dash), t.title) << t.fps;
}

TEST(Speed, StepsUpAndDownThroughTheUsualSettings) {
  std::vector<double> up = {1};
  while (up.back() != kMaxSpeed) up.push_back(FasterSpeed(up.back()));
  const std::vector<double> expected = {1,   2,    5,    10,   20,   35,    70,    140,   280,
                                        560, 1120, 2240, 4480, 8960, 17920, 35840, 71680, kMaxSpeed};
  EXPECT_EQ(up, expected);
  std::vector<double> down = {kMaxSpeed};
  while (down.back() != 1) down.push_back(SlowerSpeed(down.back()));
  EXPECT_EQ(std::vector<double>(down.rbegin(), down.rend()), expected);
  // Off the steps: to the neighbouring one; the ends stay.
  const double between[][3] = {{50, 35, 70}, {2.5, 2, 5}, {100, 70, 140}, {0.5, 0.5, 1}, {1, 1, 2}};
  for (const auto& b : between) {
    EXPECT_EQ(SlowerSpeed(b[0]), b[1]) << b[0];
    EXPECT_EQ(FasterSpeed(b[0]), b[2]) << b[0];
  }
  EXPECT_EQ(FasterSpeed(kMaxSpeed), kMaxSpeed);
}

TEST(FramePacer, FramesAreDueAtStartPlusNOverFps) {
  FramePacer pacer(70);
  EXPECT_EQ(pacer.ScheduleFrame(5.0), 5.0);  // the first frame is due at once
  double now = 5.0;
  for (int n = 1; n <= 10; ++n) {
    now += 0.002;  // the frame's own work, well inside its interval
    const double due = pacer.ScheduleFrame(now);
    EXPECT_DOUBLE_EQ(due, 5.0 + n / 70.0) << n;
    now = due;
  }
}

TEST(FramePacer, NoDriftOverAHundredThousandFrames) {
  // Each frame ends a little after it began, later each time by a varying
  // amount; the schedule still holds to start + n / fps.
  for (double fps : {70.0, 50.0, 2.5, 1000.0}) {
    FramePacer pacer(fps);
    double now = 1000.0;
    pacer.ScheduleFrame(now);
    double due = now;
    for (int n = 1; n <= 100000; ++n) {
      now = due + (n % 7) * 0.1 / fps;
      due = pacer.ScheduleFrame(now);
    }
    EXPECT_NEAR(due, 1000.0 + 100000 / fps, 1e-6) << fps;
  }
}

TEST(FramePacer, AStallResumesFromNowAndALateFrameCatchesUp) {
  FramePacer pacer(70);
  pacer.ScheduleFrame(0);
  EXPECT_DOUBLE_EQ(pacer.ScheduleFrame(0.001), 1 / 70.0);
  // Half a frame late: due in the past, so no wait, and the count goes on.
  EXPECT_DOUBLE_EQ(pacer.ScheduleFrame(2 / 70.0 + 0.5 / 70), 2 / 70.0);
  EXPECT_DOUBLE_EQ(pacer.ScheduleFrame(3 / 70.0 - 0.001), 3 / 70.0);
  // A busy machine's hiccup of 0.2 s, fourteen frames: they catch up, each
  // keeping its place.
  EXPECT_DOUBLE_EQ(pacer.ScheduleFrame(4 / 70.0 + 0.2), 4 / 70.0);
  EXPECT_DOUBLE_EQ(pacer.ScheduleFrame(4 / 70.0 + 0.2001), 5 / 70.0);
  // Suspended for ten seconds: no ten seconds of frames at full speed.
  EXPECT_DOUBLE_EQ(pacer.ScheduleFrame(10.0), 10.0);
  EXPECT_DOUBLE_EQ(pacer.ScheduleFrame(10.001), 10.0 + 1 / 70.0);
  EXPECT_DOUBLE_EQ(pacer.ScheduleFrame(10.002), 10.0 + 2 / 70.0);

  // The line between the two: a quarter second late, or one interval where
  // that is longer. Up to it the frames catch up on the count, past it the
  // count starts again from now.
  const struct {
    double fps, late_s;
    bool keeps_place;
  } edges[] = {{70, 1.5 / 70, true}, {70, 0.24, true}, {70, 0.26, false}, {70, 2.5, false}, {2, 0.3, true},
               {2, 0.49, true},      {2, 0.51, false}, {0.5, 1.9, true},  {0.5, 2.1, false}};
  for (const auto& e : edges) {
    FramePacer edge(e.fps);
    edge.ScheduleFrame(0);
    const double now = 1 / e.fps + e.late_s;
    const double due = edge.ScheduleFrame(now);
    EXPECT_DOUBLE_EQ(due, e.keeps_place ? 1 / e.fps : now) << e.fps << " frames/s, " << e.late_s << " s late";
    EXPECT_DOUBLE_EQ(edge.ScheduleFrame(now + 0.0001), due + 1 / e.fps) << e.fps << " frames/s, " << e.late_s;
  }
}

TEST(FramePacer, MaxNeverWaits) {
  FramePacer pacer(kMaxSpeed);
  for (double now : {1.0, 1.0, 1.0000001, 2.0, 2.5}) EXPECT_EQ(pacer.ScheduleFrame(now), now);
}

TEST(FramePacer, ASpeedChangeBetweenFramesTimesTheNextFromTheLast) {
  FramePacer pacer(70);
  pacer.ScheduleFrame(0);
  const double last = pacer.ScheduleFrame(0.001);  // due at 1/70
  pacer.SetSpeed(35, last + 0.0005);               // after it was shown
  EXPECT_EQ(pacer.Speed(), 35);
  EXPECT_DOUBLE_EQ(pacer.ScheduleFrame(last + 0.001), last + 1 / 35.0);
  EXPECT_DOUBLE_EQ(pacer.ScheduleFrame(last + 1 / 35.0 + 0.001), last + 2 / 35.0);
  pacer.SetSpeed(kMaxSpeed, 6.0);
  EXPECT_EQ(pacer.ScheduleFrame(7.0), 7.0);
  EXPECT_EQ(pacer.ScheduleFrame(7.0001), 7.0001);
  // From max the count starts at the next frame's end.
  pacer.SetSpeed(10, 7.5);
  EXPECT_EQ(pacer.ScheduleFrame(8.0), 8.0);
  EXPECT_DOUBLE_EQ(pacer.ScheduleFrame(8.01), 8.1);
}

// A frame waiting for its due time gets a new one from the new speed: one
// new interval after the frame before it, or at once when that has passed.
TEST(FramePacer, ASpeedChangeWhileWaitingRetimesTheWaitingFrame) {
  struct Case {
    double from, to, changed_at, due;
  };
  const Case cases[] = {
      {0.2, 70, 1.0, 1.0},        // the new interval is long past: at once
      {0.2, 0.5, 1.0, 2.0},       // faster, not yet passed: 2 s after the last
      {1, 0.1, 0.5, 10.0},        // slower: 10 s after the last
      {0.01, 1, 0.25, 1.0},       // from 100 s a frame to one second
      {70, 35, 0.005, 1 / 35.0},  // the usual steps
  };
  for (const Case& c : cases) {
    FramePacer pacer(c.from);
    pacer.ScheduleFrame(0);  // the last frame, shown at 0
    EXPECT_DOUBLE_EQ(pacer.ScheduleFrame(0.001), 1 / c.from);
    pacer.SetSpeed(c.to, c.changed_at);
    EXPECT_DOUBLE_EQ(pacer.Due(), c.due) << c.from << " to " << c.to;
    // The count goes on from the retimed frame.
    EXPECT_DOUBLE_EQ(pacer.ScheduleFrame(c.due + 0.0001), c.due + 1 / c.to) << c.from << " to " << c.to;
  }
}

// Records when the PC shows each frame and each wait it asks for; the clock
// moves only in the frames' own work and in the waits, a few ms a call, as
// a host serving its screen while it waits.
class PacedHost : public testing::FakeHost {
 public:
  struct Wait {
    double at, until;
  };
  std::vector<Wait> waits_asked;
  std::vector<double> shown_at;
  testing::FakeMonotonic* clock = nullptr;
  bool quit_while_idle = false;
  std::vector<double> present_times;
  void FrameDue(Pc& pc, double due_s) override {
    FakeHost::FrameDue(pc, due_s);
    shown_at.push_back(clock->now);
    present_times.push_back(due_s);
  }
  void Idle(Pc& pc, double until_s) override {
    waits_asked.push_back({clock->now, until_s});
    clock->now = std::min(until_s, clock->now + 0.006);
    if (quit_while_idle) pc.RequestQuit();
  }
};

// The pacer's contract at the end of a frame: each frame is shown at its due
// time, one interval after the one before, and the time until then is spent
// in the host (whose waits are all asked up to that due time and only while
// it is still ahead); a quit requested in a wait shows the frame at once.
TEST(Pc, FinishFrameIdlesInTheHostUntilDueThenShows) {
  testing::FakeMonotonic clock;
  PacedHost host;
  host.clock = &clock;
  Pc pc({.host = &host, .monotonic = &clock, .frames_per_second = 50});
  EXPECT_EQ(pc.Speed(), 50);
  const double start = clock.now;
  const double due[] = {start + 0.001, start + 0.021, start + 0.041};
  for (int frame = 0; frame < 3; ++frame) {
    clock.now += 0.001;  // the frame's own work
    const std::size_t asked = host.waits_asked.size();
    pc.FinishFrame();
    ASSERT_EQ(host.shown_at.size(), static_cast<std::size_t>(frame + 1));
    EXPECT_DOUBLE_EQ(host.shown_at[frame], due[frame]) << "frame " << frame;
    for (std::size_t i = asked; i < host.waits_asked.size(); ++i) {
      EXPECT_DOUBLE_EQ(host.waits_asked[i].until, due[frame]) << "frame " << frame;
      EXPECT_LT(host.waits_asked[i].at, due[frame]) << "frame " << frame;
    }
  }

  // Quit in the first wait of the next frame, due at start + 0.061: no
  // further wait, and the frame shown when the quit came.
  host.quit_while_idle = true;
  const std::size_t asked = host.waits_asked.size();
  pc.FinishFrame();
  ASSERT_EQ(host.waits_asked.size(), asked + 1);
  ASSERT_EQ(host.shown_at.size(), 4u);
  EXPECT_DOUBLE_EQ(host.shown_at[3], due[2] + 0.006);
}

// Sleeps each wait to its end, changing the PC's speed on one of them, as a
// speed key pressed while the PC waits does.
class SpeedKeyHost : public testing::FakeHost {
 public:
  const testing::FakeMonotonic* clock = nullptr;
  int change_on_idle = -1;  // the Idle call that changes the speed, from 0
  double change_to = kMaxSpeed;
  std::vector<double> slices;  // each wait's length as asked
  std::vector<double> present_times;
  void FrameDue(Pc& pc, double due_s) override {
    FakeHost::FrameDue(pc, due_s);
    present_times.push_back(due_s);
  }
  void Idle(Pc& pc, double until_s) override {
    slices.push_back(until_s - clock->now);
    clock->now = std::max(clock->now, until_s);
    if (static_cast<int>(slices.size()) - 1 == change_on_idle) pc.SetSpeed(change_to);
  }
};

// However slow the PC, it waits in slices of at most 100 ms, and a speed
// change in one of them retimes the frame it waits for.
TEST(Pc, WaitsInShortSlicesAndASpeedChangeActsOnTheWaitingFrame) {
  struct Case {
    double from;
    int change_on_idle;
    double to;
    double shown_after;  // seconds from the frame before
  };
  const Case cases[] = {
      {0.01, 4, 70, 0.5},        // at 100 s a frame, Ctrl+F12 after half a second
      {0.2, 2, kMaxSpeed, 0.3},  // to max: shown at once
      {0.2, 9, 1, 1.0},          // faster, its interval not yet over
      {1, 3, 0.5, 2.0},          // slower: waits the new interval
      {0.01, -1, 0, 100.0},      // no change: the whole 100 s, in slices
  };
  for (const Case& c : cases) {
    testing::FakeMonotonic clock;
    SpeedKeyHost host;
    host.clock = &clock;
    host.change_on_idle = c.change_on_idle;
    host.change_to = c.to;
    Pc pc({.host = &host, .monotonic = &clock, .frames_per_second = c.from});
    pc.FinishFrame();  // the first frame, at once
    const double start = clock.now;
    pc.FinishFrame();
    EXPECT_NEAR(clock.now - start, c.shown_after, 1e-9) << c.from << " to " << c.to;
    ASSERT_EQ(host.present_times.size(), 2u);
    EXPECT_NEAR(host.present_times[1] - start, c.shown_after, 1e-9) << c.from << " to " << c.to;
    ASSERT_FALSE(host.slices.empty());
    for (double slice : host.slices) EXPECT_LE(slice, kLongestWaitSeconds + 1e-9) << c.from;
  }
}

TEST(Pc, AFrameIsPresentedAtItsDueTimeEvenALittleLate) {
  testing::FakeMonotonic clock;
  PacedHost host;
  host.clock = &clock;
  Pc pc({.host = &host, .monotonic = &clock, .frames_per_second = 50});
  const double start = clock.now;
  pc.FinishFrame();
  clock.now += 0.025;  // 5 ms past the next frame's due time: late, not a stall
  pc.FinishFrame();
  clock.now += 0.001;
  pc.FinishFrame();
  ASSERT_EQ(host.present_times.size(), 3u);
  EXPECT_DOUBLE_EQ(host.present_times[0], start);
  EXPECT_DOUBLE_EQ(host.present_times[1], start + 0.02);
  EXPECT_DOUBLE_EQ(host.present_times[2], start + 0.04);
  EXPECT_DOUBLE_EQ(host.shown_at[1], start + 0.025);  // no wait for the late one
  // At max speed a frame is due as it ends.
  pc.SetSpeed(kMaxSpeed);
  clock.now += 1;
  pc.FinishFrame();
  EXPECT_DOUBLE_EQ(host.present_times.back(), clock.now);
}

TEST(Pc, TheDefaultIdleSleepsOnThePcsClock) {
  testing::FakeMonotonic clock;
  testing::FakeHost host;
  Pc pc({.host = &host, .monotonic = &clock, .frames_per_second = 10});
  pc.FinishFrame();
  pc.FinishFrame();
  EXPECT_DOUBLE_EQ(clock.now, 100.1);
  EXPECT_EQ(clock.sleeps, 1);
  pc.SetSpeed(kMaxSpeed);
  pc.FinishFrame();
  EXPECT_EQ(clock.sleeps, 1);
}

}  // namespace
// A host whose waits each last a tenth of a second; on one of them a key
// comes: the pause key again, or an Esc.
class PauseHost : public testing::FakeHost {
 public:
  testing::FakeMonotonic* clock = nullptr;
  int idles = 0;
  int act_on_idle = -1;  // the Idle call, from 0, on which the key comes
  bool esc = false;      // an Esc typed, instead of the pause key again
  std::vector<double> present_times;
  void FrameDue(Pc& pc, double due_s) override {
    FakeHost::FrameDue(pc, due_s);
    present_times.push_back(due_s);
  }
  void Idle(Pc& pc, double until_s) override {
    clock->now = std::max(clock->now, until_s);
    if (idles++ != act_on_idle) return;
    if (esc) {
      pc.keyboard.Push({27, 0x01});
    } else {
      pc.SetPaused(false);
    }
  }
};

// Paused, the PC holds after handing the frame to the host, serving the host
// in short waits, until the pause key again or an Esc; then the next frame
// is due at once, with no catching up on the time held. The keys typed
// meanwhile wait in the keyboard buffer for the demo.
TEST(Pc, APauseHoldsAfterTheFrameUntilLetGoOrEsc) {
  for (const bool esc : {false, true}) {
    for (const double fps : {70.0, kMaxSpeed}) {
      testing::FakeMonotonic clock;
      PauseHost host;
      host.clock = &clock;
      host.act_on_idle = 30;
      host.esc = esc;
      Pc pc({.host = &host, .monotonic = &clock, .frames_per_second = fps});
      pc.FinishFrame();
      pc.SetPaused(true);
      const double paused_at = clock.now;
      host.idles = 0;
      pc.FinishFrame();  // shown, then held
      ASSERT_EQ(host.present_times.size(), 2u);
      EXPECT_FALSE(pc.Paused()) << (esc ? "Esc" : "Pause") << " at " << fps;
      EXPECT_EQ(host.idles, 31) << "the hold ends on the key, not before";
      EXPECT_GE(clock.now - paused_at, 3.0);
      EXPECT_EQ(pc.keyboard.HasKey(), esc) << "an Esc stays for the demo to take";
      const double resumed_at = clock.now;
      pc.FinishFrame();
      ASSERT_EQ(host.present_times.size(), 3u);
      EXPECT_DOUBLE_EQ(host.present_times[2], resumed_at) << "due at once after the hold, at " << fps;
    }
  }
}

}  // namespace zor::platform
