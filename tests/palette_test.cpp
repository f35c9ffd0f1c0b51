// The palette loader: the item and number rules over bytes in memory, then
// whole loads of small files on an emulated PC.
#include "palette/palette.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "palette/reader.h"
#include "platform/pc.h"
#include "run/run.h"
#include "tests/support/fakes.h"

namespace zor {
namespace {

using namespace std::string_literals;

// Bytes handed out at most `chunk` at a time, so refills fall between any
// two bytes, put-backs included.
class MemorySource final : public ByteSource {
 public:
  // The chunk must be at least 1, since a Fill that returns 0 means the end of the bytes.
  MemorySource(std::string bytes, std::size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  std::size_t Fill(std::span<uint8_t> buffer) override {
    // The third bound stops the copy at the last byte and makes each later call return 0. With
    // "last" and a chunk of 2 the calls return 2, 2 and then 0.
    const std::size_t n = std::min({chunk_, buffer.size(), bytes_.size() - position_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n, buffer.begin());
    position_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t position_ = 0;
};

// Size 1 forces a refill before each byte, 2 moves the refills to every second byte, and
// kBufferBytes lets short inputs arrive in one piece. The results must be the same for all three.
constexpr std::size_t kChunkSizes[] = {1, 2, PaletteReader::kBufferBytes};

// The code a call throws, or 0 when it returns.
template <typename Call>
int FaultOf(Call call) {
  // Only PaletteFault is turned into a code; another exception escapes and fails the test. What
  // the call returns is dropped, so a test that needs the value assigns it inside its lambda.
  try {
    call();
  } catch (const PaletteFault& fault) {
    return fault.code;
  }
  return 0;
}

// A gigabyte of one byte, then a tail, made as it is read.
class RunSource final : public ByteSource {
 public:
  RunSource(uint8_t byte, std::size_t count, std::string tail)
      : byte_(byte), left_(count), tail_(std::move(tail)) {}
  std::size_t Fill(std::span<uint8_t> buffer) override {
    // The run and the tail never share a buffer: the tail starts on the first call after left_
    // reaches 0. Nothing of the run is stored, so its length costs no memory.
    if (left_ > 0) {
      std::size_t n = std::min(left_, buffer.size());
      std::fill_n(buffer.begin(), n, byte_);
      left_ -= n;
      return n;
    }
    std::size_t n = std::min(buffer.size(), tail_.size());
    std::copy_n(tail_.begin(), n, buffer.begin());
    // Dropping what was handed out lets the next call go on from there, and an empty tail then
    // returns 0 as the end.
    tail_.erase(0, n);
    return n;
  }

 private:
  uint8_t byte_;
  std::size_t left_;
  std::string tail_;
};

// Runs of what an item skips (spaces before it, LFs inside it) cost only
// their reads: a gigabyte of either ends as a few bytes would.
TEST(PaletteReader, GigabyteRunsOfSkippedBytes) {
  // This is far more than kMaxItemBytes, so the reads can succeed only if skipped bytes don't
  // count towards the length of an item.
  constexpr std::size_t kGigabyte = std::size_t{1} << 30;
  RunSource spaces(' ', kGigabyte, "");
  PaletteReader at_spaces(spaces);
  EXPECT_EQ(FaultOf([&] { ReadTextItem(at_spaces); }), kInputPastEnd);

  // The CR right after the last LF is dropped with the run, so the item is still open when "ok"
  // arrives, and the CR LF behind it is what ends it.
  RunSource line_feeds('\n', kGigabyte, "\rok\r\n");
  PaletteReader at_line_feeds(line_feeds);
  EXPECT_EQ(ReadTextItem(at_line_feeds), "ok");
}

// --- Text items ---------------------------------------------------------

struct TextItemCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> items;  // then the file is used up
};

// In "   JASC\\n\\n\\n-PAL\\r\\n\\n\\n\\rx" the leading spaces and the inner LFs go, the CR ends
// the item, and the LFs and the CR after them are skipped before "x". A quote at the start ends
// its item at the closing quote and leaves what follows as the next item, as in "a" and then b.
// After a leading tab the rest of the line is used up with the quoted text instead, so "cd" never
// appears.
const TextItemCase kTextItemCases[] = {
    {"CR LF lines", "JASC-PAL\r\n0100\r\n", {"JASC-PAL", "0100"}},
    {"CR-only lines read like CR LF", "JASC-PAL\r0100\r256\r", {"JASC-PAL", "0100", "256"}},
    {"LF-only lines run together", "JASC-PAL\n0100\n256\n1 2 3", {"JASC-PAL01002561 2 3"}},
    {"a CR after an LF does not end the item", "ab\n\rcd\r\n", {"abcd"}},
    {"runs of spaces and LFs read like one", "   JASC\n\n\n-PAL\r\n\n\n\rx", {"JASC-PAL", "x"}},
    {"a CR after a CR is an empty line", "a\r\rb", {"a", "", "b"}},
    {"commas split a line", "1,2,3\r\n", {"1", "2", "3"}},
    {"an empty line and a line of spaces", "\r\n   \r\nx", {"", "", "x"}},
    {"blanks around the text", "   x  y   \r\n", {"x  y"}},
    {"a trailing tab stays", "x\t\r\n", {"x\t"}},
    {"a leading tab goes", "\tx\r\n", {"x"}},
    {"quotes are dropped", "\"1 2 3\"\r\n", {"1 2 3"}},
    {"spaces inside quotes stay", "  \" a \"  \r\nb", {" a ", "b"}},
    {"a comma inside quotes", "\"1,2\",3\r\n", {"1,2", "3"}},
    {"line ends inside quotes are kept", "\"a\r\nb\"\r\n", {"a\r\nb"}},
    {"text after a closing quote is the next item", "\"a\" b\r\n", {"a", "b"}},
    {"a CR and another byte after a closing quote", "\"a\"\rb\r", {"a", "b"}},
    {"spaces and a comma after a closing quote", "\"a\"   ,b", {"a", "b"}},
    {"an unclosed quote runs to the end", "\"abc\r\n", {"abc\r\n"}},
    {"a quote after a tab starts a quoted text", "\t\"ab\"cd\r\n", {"ab"}},
    {"NUL bytes are dropped", "a\0b\r\n\"c\0d\""s, {"ab", "cd"}},
    {"1Ah ends the file",
     "a\r\n\x1A"
     "b\r\n",
     {"a"}},
    {"a line ending at the end of the file", "last", {"last"}},
};

// GoogleTest finds PrintTo by argument lookup and shows this name for the parameter, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const TextItemCase& c, std::ostream* out) { *out << c.what; }

class TextItemTest : public ::testing::TestWithParam<TextItemCase> {};

TEST_P(TextItemTest, ReadsItemsThenMeetsTheEnd) {
  const TextItemCase& c = GetParam();
  for (std::size_t chunk : kChunkSizes) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    MemorySource source(c.bytes, chunk);
    PaletteReader reader(source);
    for (const std::string& item : c.items) EXPECT_EQ(ReadTextItem(reader), item);
    // One read more than the listed items must fault, which proves that no byte was left over as
    // an extra item.
    EXPECT_EQ(FaultOf([&] { ReadTextItem(reader); }), kInputPastEnd);
  }
}

INSTANTIATE_TEST_SUITE_P(Items, TextItemTest, ::testing::ValuesIn(kTextItemCases));

// --- Number items -------------------------------------------------------

struct NumberItemCase {
  const char* what;
  std::string bytes;
  int16_t number;
  std::vector<std::string> rest;  // text items that follow, then the end
};

// Unlike a text item, a number ends at the first space after it. The blanks behind it and one
// comma or line end go with it, so "3   ,x" leaves just "x". Quotes have no meaning here: "12" in
// quotes starts with a byte that is no digit and gives 0.
const NumberItemCase kNumberItemCases[] = {
    {"a count line", "256\r\n1 2 3\r\n", 256, {"1 2 3"}},
    {"text after a space is the next item", "3 junk\r\n", 3, {"junk"}},
    {"spaces then a comma", "3   ,x\r\n", 3, {"x"}},
    {"a space then the line end", "3 \r\nx", 3, {"x"}},
    {"a comma", "-5,7", -5, {"7"}},
    {"CR-only line end", "1\r2\r", 1, {"2"}},
    {"3.5 rounds up", "3.5\r\n", 4, {}},
    {"2.5 rounds to even", "2.5\r\n", 2, {}},
    {"not a number", "abc\r\n", 0, {}},
    {"a quote is an ordinary byte", "\"12\"\r\n", 0, {}},
    {"an LF is collected and ignored", "1\n2\r\n", 12, {}},
    {"a CR after an LF is dropped", "1\n\r2\r\n", 12, {}},
    {"leading spaces", "   7", 7, {}},
    {"a hexadecimal count", "&H10\r\n", 16, {}},
};

void PrintTo(const NumberItemCase& c, std::ostream* out) { *out << c.what; }

class NumberItemTest : public ::testing::TestWithParam<NumberItemCase> {};

TEST_P(NumberItemTest, ReadsTheNumberAndLeavesTheRest) {
  const NumberItemCase& c = GetParam();
  for (std::size_t chunk : kChunkSizes) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    MemorySource source(c.bytes, chunk);
    PaletteReader reader(source);
    EXPECT_EQ(ReadNumberItem(reader), c.number);
    // The same reader goes on with text items, so a separator that the number failed to consume
    // would show: a leftover CR, for one, would read as an empty item.
    for (const std::string& item : c.rest) EXPECT_EQ(ReadTextItem(reader), item);
    EXPECT_EQ(FaultOf([&] { ReadTextItem(reader); }), kInputPastEnd);
  }
}

INSTANTIATE_TEST_SUITE_P(Items, NumberItemTest, ::testing::ValuesIn(kNumberItemCases));

struct ItemFaultCase {
  const char* what;
  std::string bytes;
  bool number;  // read with ReadNumberItem, else ReadTextItem
  int code;
};

// 70000 and 1E5 are good numbers for ParseNumber; they overflow here because a count must fit in
// 16 bits. In the quoted case only kMaxItemBytes characters stand between the quotes and it still
// faults, so the quotes take up part of the limit too.
const ItemFaultCase kItemFaultCases[] = {
    {"empty file, text", "", false, kInputPastEnd},
    {"empty file, number", "", true, kInputPastEnd},
    {"spaces only", "    ", false, kInputPastEnd},
    {"spaces then 1Ah",
     "  \x1A"
     "abc",
     true, kInputPastEnd},
    {"count beyond 16 bits", "70000\r\n", true, kOverflow},
    {"count with a power beyond 16 bits", "1E5\r\n", true, kOverflow},
    {"count with a bad type mark", "1.5%\r\n", true, kTypeMismatch},
    {"text item one byte too long", std::string(kMaxItemBytes + 1, 'x'), false, kOutOfStringSpace},
    {"quoted item one byte too long", "\"" + std::string(kMaxItemBytes, 'x') + "\"", false,
     kOutOfStringSpace},
    {"number item one byte too long", std::string(kMaxItemBytes + 1, '1'), true, kOutOfStringSpace},
};

void PrintTo(const ItemFaultCase& c, std::ostream* out) { *out << c.what; }

class ItemFaultTest : public ::testing::TestWithParam<ItemFaultCase> {};

TEST_P(ItemFaultTest, Throws) {
  const ItemFaultCase& c = GetParam();
  MemorySource source(c.bytes, PaletteReader::kBufferBytes);
  PaletteReader reader(source);
  // Both branches are cast to void because the conditional operator needs one common type and the
  // two readers return different ones.
  EXPECT_EQ(FaultOf([&] { c.number ? (void)ReadNumberItem(reader) : (void)ReadTextItem(reader); }), c.code);
}

INSTANTIATE_TEST_SUITE_P(Items, ItemFaultTest, ::testing::ValuesIn(kItemFaultCases));

// This is the other side of the limit in kItemFaultCases: exactly kMaxItemBytes characters pass,
// and the CR LF that ends them isn't counted.
TEST(TextItem, LongestItemFits) {
  MemorySource source(std::string(kMaxItemBytes, 'x') + "\r\n", PaletteReader::kBufferBytes);
  PaletteReader reader(source);
  EXPECT_EQ(ReadTextItem(reader).size(), kMaxItemBytes);
}

// --- Numbers ------------------------------------------------------------

struct NumberCase {
  std::string text;
  double value;
};

// Blanks between decimal digits are skipped, so " 1 2 8" is 128, but they end a hexadecimal
// number, so "&H1 2" is 1. Up to 16 bits, a hexadecimal value is read as a signed 16-bit number:
// &HFFFF is -1, while &H10000 is 65536, and &HFFFFFFFF is -1 again as 32 bits. A bare & means
// octal, so &17 is 15 and &18 stops at the 8. With 254 zeros before "12", the 1 is character 255
// and the 2 is never seen.
const NumberCase kNumberCases[] = {
    {"255 ", 255},
    {" 1 2 8", 128},
    {"2.55E2", 255},
    {"1E5", 100000},
    {"-7", -7},
    {"abc", 0},
    {"", 0},
    {"12abc", 12},
    {"1.2.3", 1.2},
    {"\t\n 42", 42},
    {"1\t2\r\n3", 123},
    {"- 1 . 5", -1.5},
    {"+.5", 0.5},
    {"5.", 5},
    {"-", 0},
    {"1D3", 1000},
    {"1d-2", 0.01},
    {"25e-1", 2.5},
    {"1E", 1},
    {"1E-", 1},
    {"1 E + 2", 100},
    {"1E2E3", 100},
    {"1E-400", 0},
    {"0E999", 0},
    {"0.1", 0.1},
    {"123456789012345678", 123456789012345678.0},
    {"5!", 5},
    {"5#x", 5},
    {"5 %", 5},
    {"-32768%", -32768},
    {"12&", 12},
    {"99999&", 99999},
    {"&HFF", 255},
    {"&hff", 255},
    {"&HFFFF", -1},
    {"&H8000", -32768},
    {"&H7FFF%", 32767},
    {"&HFFFF%", -1},
    {"&H10000", 65536},
    {"&HFFFFFFFF", -1},
    {"&HFG", 15},
    {"&H1 2", 1},
    {"&H", 0},
    {"&O17", 15},
    {"&o17", 15},
    {"&17", 15},
    {"&18", 1},
    {"&9", 0},
    {"&", 0},
    {"&H10&", 16},
    {"&H1.5", 1},
    // Only 255 characters past the leading blanks are looked at.
    {std::string(254, '0') + "12", 1},
    {std::string(300, ' ') + "7", 7},
    {std::string(254, '0') + "5.5%", 5},
};

// PrintToString quotes the text and escapes tabs and line ends, which keeps blanks visible in a
// failure message.
void PrintTo(const NumberCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class NumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTest, Converts) {
  const NumberCase& c = GetParam();
  // No case expects -999, so a value that was never assigned can't pass as a result.
  double value = -999;
  EXPECT_EQ(FaultOf([&] { value = ParseNumber(c.text); }), 0);
  // The comparison is exact on purpose: 0.1 and 2.5 must come out as the very doubles the compiler
  // makes of the same literals.
  EXPECT_EQ(value, c.value);
}

INSTANTIATE_TEST_SUITE_P(Numbers, NumberTest, ::testing::ValuesIn(kNumberCases));

struct NumberFaultCase {
  std::string text;
  int code;
};

// Overflow is judged on the whole value, not on the exponent: 0.001E312 is 1E309, just past the
// largest double, and 250 nines with E99 come to about 1E349. A type mark after a point or an
// exponent is refused even when the value is whole, as in 1E2%, which would be 100.
const NumberFaultCase kNumberFaultCases[] = {
    {"1E400", kOverflow},        {"-1D999", kOverflow},
    {"0.001E312", kOverflow},    {std::string(250, '9') + "E99", kOverflow},
    {"1.5%", kTypeMismatch},     {"1E2%", kTypeMismatch},
    {"1E2&", kTypeMismatch},     {"2.5&", kTypeMismatch},
    {"1.&", kTypeMismatch},      {"32768%", kTypeMismatch},
    {"-32769 %", kTypeMismatch}, {"&H10000%", kTypeMismatch},
};

void PrintTo(const NumberFaultCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class NumberFaultTest : public ::testing::TestWithParam<NumberFaultCase> {};

TEST_P(NumberFaultTest, Throws) {
  EXPECT_EQ(FaultOf([&] { ParseNumber(GetParam().text); }), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Numbers, NumberFaultTest, ::testing::ValuesIn(kNumberFaultCases));

// The two ends of the range differ because of the tie rule. 32767.5 goes to the even 32768, which
// doesn't fit, while -32768.5 goes to the even -32768, which does.
TEST(RoundHalfEven, RoundsToNearestAndHalvesToEven) {
  const struct {
    double value;
    int code;  // 0, or the fault
    int16_t rounded;
  } cases[] = {
      {127.5, 0, 128},
      {126.5, 0, 126},
      {-0.5, 0, 0},
      {0.5, 0, 0},
      {1.5, 0, 2},
      {-1.5, 0, -2},
      {2.4999, 0, 2},
      {-2.6, 0, -3},
      {32767.4, 0, 32767},
      {-32768.5, 0, -32768},
      {32767.5, kOverflow, 0},
      {40000, kOverflow, 0},
      {-32768.6, kOverflow, 0},
      {1e300, kOverflow, 0},
  };
  for (const auto& c : cases) {
    int16_t rounded = -1;
    EXPECT_EQ(FaultOf([&] { rounded = RoundHalfEven(c.value); }), c.code) << c.value;
    // After a fault the call has assigned nothing, so the rounded column is compared only for the
    // cases that return.
    if (c.code == 0) {
      EXPECT_EQ(rounded, c.rounded) << c.value;
    }
  }
}

TEST(ScaleComponent, MapsTo6BitsAndBeyond) {
  const struct {
    int16_t component;
    int scaled;
  } cases[] = {
      {0, 0},    {1, 0},    {2, 0},    {3, 1},    {4, 1},    {64, 16},        {127, 31},
      {128, 32}, {129, 32}, {252, 62}, {253, 63}, {257, 63}, {258, 64},       {260, 64},
      {300, 74}, {-1, 0},   {-2, 0},   {-3, -1},  {-4, -1},  {-32768, -8096}, {32767, 8095},
  };
  // The expected values are component * 63 / 255, rounded to the nearest: 128 gives 31.62 and so
  // 32, 2 gives 0.49 and so 0. Nothing is clamped, so 300 becomes 74 and -3 becomes -1; cutting
  // down to 6 bits happens later, when the colour is stored.
  for (const auto& c : cases) EXPECT_EQ(ScaleComponent(c.component), c.scaled) << c.component;
}

// --- Entries ------------------------------------------------------------

struct EntryCase {
  std::string text;
  int16_t red, green, blue;
};

// Red ends at the first space, green at the second, and blue is all that remains. "10  20 30"
// therefore has an empty green, which converts to 0, and a blue of "20 30", which reads as 2030
// since blanks between digits are skipped. Without a space everything is blue, tabs included.
const EntryCase kEntryCases[] = {
    {"255 128 0", 255, 128, 0},
    {"7", 0, 0, 7},
    {"10 20", 10, 0, 20},
    {"10  20 30", 10, 0, 2030},
    {"1 2 3 4", 1, 2, 34},
    {"1\t2\t3", 0, 0, 123},
    {"", 0, 0, 0},
    {"127.5 126.5 -3", 128, 126, -3},
};

void PrintTo(const EntryCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class EntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryTest, SplitsAtSpaces) {
  const EntryCase& c = GetParam();
  const std::array<std::string, 3> texts = SplitEntry(c.text);
  EXPECT_EQ(RoundHalfEven(ParseNumber(texts[0])), c.red);
  EXPECT_EQ(RoundHalfEven(ParseNumber(texts[1])), c.green);
  EXPECT_EQ(RoundHalfEven(ParseNumber(texts[2])), c.blue);
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryTest, ::testing::ValuesIn(kEntryCases));

// --- Whole loads on the PC ----------------------------------------------

// No entry that a test file writes has this colour.
constexpr platform::Rgb6 kMarker{1, 2, 3};

struct Written {
  int index;
  platform::Rgb6 colour;
};

// The site tells which step failed: 004B for reading the header, 0086 the version, 009C the count
// and 00C9 an entry, then 0112, 0151 and 0184 for converting red, green and blue.
std::string Report(const char* message, const char* site) {
  return "\r\n"s + message + " in module ZOR      at address " + site + "\r\n";
}

// A fresh PC in 80x25 text, the start-up mode, so that the end of a fatal
// run leaves the colour table alone; every entry set to kMarker first.
class PaletteLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    original_dir_ = std::filesystem::current_path();
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir_template[] = "/tmp/zorpalXXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    std::filesystem::current_path(dir_);
    // LoadPalette is given a name but no PC, so BeginRun has to come first to make pc_ the machine
    // that it loads into.
    BeginRun(pc_);
    // The index is set just once: a VGA DAC moves on to the next entry by itself after each third
    // data write, so the loop must write red, green and blue in that order.
    pc_.vga.OutPort(platform::kDacWriteIndexPort, 0);
    for (int i = 0; i < 256; ++i) {
      pc_.vga.OutPort(platform::kDacDataPort, kMarker.r);
      pc_.vga.OutPort(platform::kDacDataPort, kMarker.g);
      pc_.vga.OutPort(platform::kDacDataPort, kMarker.b);
    }
  }
  void TearDown() override {
    // The current directory belongs to the whole process, so it is put back for later tests, and
    // before the directory it points to is removed.
    std::filesystem::current_path(original_dir_);
    std::filesystem::remove_all(dir_);
  }

  void WriteFile(const std::string& name, const std::string& bytes) {
    // Binary mode keeps CR, LF and 1Ah as given. The temporary stream closes at the end of the
    // statement, so the bytes are in the file before a load opens it.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  // Loads `name`; true when the load stopped the run.
  bool Load(std::string& name) {
    try {
      // The name goes in by reference and may come back changed: "t" returns as "t.pal".
      LoadPalette(name);
    } catch (const RunEnded& ended) {
      EXPECT_EQ(ended.exit_code, kExitFatal);
      return true;
    }
    return false;
  }

  // Every index holds kMarker except those listed, which hold their colour.
  void ExpectColours(const std::vector<Written>& written) {
    platform::ColourTable expected;
    expected.fill(kMarker);
    for (const Written& w : written) expected[w.index] = w.colour;
    // All 256 entries are compared, so a write to an index outside the list fails too.
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ(pc_.vga.Colours()[i], expected[i]) << "index " << i;
    }
  }

  testing::FakeHost host_;
  testing::FakeHandles handles_;
  testing::HeldClock clock_;
  // The PC holds pointers to the three members above, so they must stay declared before it:
  // members are built in this order and destroyed in reverse. The last pointer is for a
  // SystemFiles; with null here, the loads read the real files that WriteFile makes.
  platform::Pc pc_{{&host_, &handles_, &clock_, nullptr}};
  std::filesystem::path original_dir_;
  std::filesystem::path dir_;
};

struct LoadCase {
  const char* what;
  std::string bytes;
  std::vector<Written> written;
  // This is the exact text expected on the output handle, so even a stray blank in it fails the
  // case.
  std::string report;      // empty when the load returns
  std::string where = {};  // with a report: the line on standard error after "zor: t.pal line "
};

const std::string kHead = "JASC-PAL\r\n0100\r\n";

// Stored components keep their low 6 bits: "258 -3 300" scales to 64, -1 and 74, which are stored
// as 0, 63 and 10. Each comma ends an entry, so "252,128,64" makes three entries that hold only
// blue: 62, 32 and 16. A header that doesn't match, such as one with a trailing tab, returns
// quietly with no colour written. Text behind the count on its line counts as entry 0.
const LoadCase kLoadCases[] = {
    {"a small palette",
     kHead + "2\r\n255 255 255\r\n128 64 0\r\n",
     {{0, {63, 63, 63}}, {1, {32, 16, 0}}},
     ""},
    {"a header in lower case", "jasc-pal\r\n0100\r\n1\r\n255 0 0\r\n", {{0, {63, 0, 0}}}, ""},
    {"spaces around the header", "   JASC-PAL  \r\n0100\r\n1\r\n255 0 0\r\n", {{0, {63, 0, 0}}}, ""},
    {"a quoted header", "\"JASC-PAL\"\r\n0100\r\n1\r\n255 0 0\r\n", {{0, {63, 0, 0}}}, ""},
    {"CR-only lines", "JASC-PAL\r0100\r2\r8 12 16\r16 20 24\r", {{0, {2, 3, 4}}, {1, {4, 5, 6}}}, ""},
    {"a header with a trailing tab", "JASC-PAL\t\r\n0100\r\n1\r\n255 0 0\r\n", {}, ""},
    {"a header with more text", "JASC-PAL 2\r\n0100\r\n1\r\n255 0 0\r\n", {}, ""},
    {"LF-only lines", "JASC-PAL\n0100\n1\n255 0 0\n", {}, ""},
    {"another format", "RIFF\r\n", {}, ""},
    {"an empty version", "JASC-PAL\r\n\r\n1\r\n0 255 0\r\n", {{0, {0, 63, 0}}}, ""},
    {"count 0", kHead + "0\r\n255 0 0\r\n", {}, ""},
    {"a negative count", kHead + "-2\r\n255 0 0\r\n", {}, ""},
    {"a count that is not a number", kHead + "many\r\n255 0 0\r\n", {}, ""},
    {"count 3.5 reads 4",
     kHead + "3.5\r\n4 4 4\r\n8 8 8\r\n12 12 12\r\n16 16 16\r\n",
     {{0, {1, 1, 1}}, {1, {2, 2, 2}}, {2, {3, 3, 3}}, {3, {4, 4, 4}}},
     ""},
    {"count 2.5 reads 2",
     kHead + "2.5\r\n4 4 4\r\n8 8 8\r\n12 12 12\r\n",
     {{0, {1, 1, 1}}, {1, {2, 2, 2}}},
     ""},
    {"text after the count is entry 0",
     kHead + "2 252 252 252\r\n4 4 4\r\n8 8 8\r\n",
     {{0, {62, 62, 62}}, {1, {1, 1, 1}}},
     ""},
    {"empty entry lines", kHead + "2\r\n\r\n    \r\n", {{0, {0, 0, 0}}, {1, {0, 0, 0}}}, ""},
    {"components past the range keep 6 bits", kHead + "1\r\n258 -3 300\r\n", {{0, {0, 63, 10}}}, ""},
    {"halves round to even", kHead + "1\r\n127.5 126.5 128.5\r\n", {{0, {32, 31, 32}}}, ""},
    {"commas make three entries",
     kHead + "3\r\n252,128,64\r\n",
     {{0, {0, 0, 62}}, {1, {0, 0, 32}}, {2, {0, 0, 16}}},
     ""},
    {"a quoted entry", kHead + "1\r\n\"252 128 64\"\r\n", {{0, {62, 32, 16}}}, ""},
    {"nothing after the last entry is read", kHead + "1\r\n4 4 4\r\n1E999 1.5%\r\n", {{0, {1, 1, 1}}}, ""},
    {"an empty file",
     "",
     {},
     Report("Input past end of file", "1C5A:004B"),
     "1: the file ends where the header should be"},
    {"no version",
     "JASC-PAL\r\n",
     {},
     Report("Input past end of file", "1C5A:0086"),
     "2: the file ends where the version should be"},
    {"no count",
     kHead,
     {},
     Report("Input past end of file", "1C5A:009C"),
     "3: the file ends where the entry count should be"},
    {"fewer entries than the count",
     kHead + "3\r\n4 4 4\r\n8 8 8\r\n",
     {{0, {1, 1, 1}}, {1, {2, 2, 2}}},
     Report("Input past end of file", "1C5A:00C9"),
     "6: the file ends where entry 3 of 3 should be"},
    {"CR-only lines cut off after entry 1",
     "JASC-PAL\r0100\r2\r8 12 16\r",
     {{0, {2, 3, 4}}},
     Report("Input past end of file", "1C5A:00C9"),
     "5: the file ends where entry 2 of 2 should be"},
    {"CR-only empty lines",
     "JASC-PAL\r0100\r3\r\r\r",
     {{0, {0, 0, 0}}, {1, {0, 0, 0}}},
     Report("Input past end of file", "1C5A:00C9"),
     "6: the file ends where entry 3 of 3 should be"},
    {"a run of LFs in the version",
     "JASC-PAL\r\n0100\n\n\n,1\r\n",
     {},
     Report("Input past end of file", "1C5A:00C9"),
     "6: the file ends where entry 1 of 1 should be"},
    {"LF-only empty lines in a quoted version",
     "JASC-PAL\r\n\"01\n\n\n00\"\r\n1\r\n",
     {},
     Report("Input past end of file", "1C5A:00C9"),
     "7: the file ends where entry 1 of 1 should be"},
    {"1Ah ends the file",
     kHead + "2\r\n4 4 4\r\n\x1A"
             "8 8 8\r\n",
     {{0, {1, 1, 1}}},
     Report("Input past end of file", "1C5A:00C9"),
     "5: the file ends where entry 2 of 2 should be"},
    {"a count of 70000",
     kHead + "70000\r\n",
     {},
     Report("Overflow", "1C5A:009C"),
     "3, the entry count: \"70000\" is outside -32768 to 32767"},
    {"a red of 40000",
     kHead + "2\r\n4 4 4\r\n40000 0 0\r\n",
     {{0, {1, 1, 1}}},
     Report("Overflow", "1C5A:0112"),
     "5, entry 2 of 2, red: \"40000\" is outside -32768 to 32767"},
    {"a green of 32767.5",
     kHead + "2\r\n4 4 4\r\n0 32767.5 0\r\n",
     {{0, {1, 1, 1}}},
     Report("Overflow", "1C5A:0151"),
     "5, entry 2 of 2, green: \"32767.5\" is outside -32768 to 32767"},
    {"a green beyond any number",
     kHead + "1\r\n0 1E999 0\r\n",
     {},
     Report("Overflow", "1C5A:0151"),
     "4, entry 1 of 1, green: \"1E999\" is too large for any number"},
    {"a green of 2.5% in entry 2",
     kHead + "2\r\n4 4 4\r\n0 2.5% 0\r\n",
     {{0, {1, 1, 1}}},
     Report("Type mismatch", "1C5A:0151"),
     "5, entry 2 of 2, green: \"2.5%\" is not a number: \"%\" may follow only a whole number from -32768 "
     "to 32767"},
    {"a blue with a bad type mark",
     kHead + "2\r\n4 4 4\r\n0 0 1.5&\r\n",
     {{0, {1, 1, 1}}},
     Report("Type mismatch", "1C5A:0184"),
     "5, entry 2 of 2, blue: \"1.5&\" is not a number: \"&\" may follow only a whole number"},
    {"an entry that outgrows string space",
     kHead + "1\r\n" + std::string(kMaxItemBytes + 1, '1'),
     {},
     Report("Out of string space", "1C5A:00C9"),
     "4, entry 1 of 1: longer than 32767 bytes"},
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.what; }

class PaletteLoadCaseTest : public PaletteLoadTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(PaletteLoadCaseTest, WritesTheEntries) {
  const LoadCase& c = GetParam();
  WriteFile("t.pal", c.bytes);
  std::string name = "t.pal";
  EXPECT_EQ(Load(name), !c.report.empty());
  EXPECT_EQ(handles_.output, c.report);
  // A fault gets one line that says where it was in the file.
  if (!c.report.empty()) {
    EXPECT_EQ(handles_.errors, "zor: t.pal line " + c.where + "\n");
  }
  // Entries are written as they are read, so those before a fault stay. The entry at fault leaves
  // its index untouched, even when its red or green had already converted.
  ExpectColours(c.written);
  // The file must be closed however the load ends, by returning or by a fatal error.
  EXPECT_EQ(pc_.files().OpenCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, PaletteLoadCaseTest, ::testing::ValuesIn(kLoadCases));

TEST_F(PaletteLoadTest, EntriesPast256WrapAround) {
  std::string bytes = "JASC-PAL\r\n0100\r\n300\r\n";
  for (int i = 0; i < 300; ++i) bytes += i < 256 ? "8 8 8\r\n" : "252 128 64\r\n";
  WriteFile("t.pal", bytes);
  std::string name = "t.pal";
  EXPECT_FALSE(Load(name));
  std::vector<Written> written;
  for (int i = 0; i < 256; ++i)
    written.push_back({i, i < 44 ? platform::Rgb6{62, 32, 16} : platform::Rgb6{2, 2, 2}});
  ExpectColours(written);
}

TEST_F(PaletteLoadTest, NameWithoutDotGetsTheExtension) {
  WriteFile("t.pal", kHead + "1\r\n4 4 4\r\n");
  std::string name = "t";
  EXPECT_FALSE(Load(name));
  EXPECT_EQ(name, "t.pal");
  ExpectColours({{0, {1, 1, 1}}});
}

TEST_F(PaletteLoadTest, FailuresToOpen) {
  const struct {
    std::string name;
    std::string report;
  } cases[] = {
      {"missing.pal", Report("File not found", "1C5A:0027")},
      {"", Report("Bad file name", "1C5A:0027")},  // becomes ".pal"
  };
  for (const auto& c : cases) {
    // The fake handle gathers output across runs, and a fatal error ends the run, so each case
    // needs both a cleared buffer and a new BeginRun.
    handles_.output.clear();
    std::string name = c.name;
    BeginRun(pc_);
    EXPECT_TRUE(Load(name)) << c.name;
    EXPECT_EQ(handles_.output, c.report);
  }
}

// A disk that fails every read.
class FailingReads final : public platform::SystemFiles {
 public:
  // Only Read is replaced, so opening t.pal still works and the fault comes from the first read.
  // The result follows the POSIX convention of -1 with the cause in errno.
  long Read(int, void*, std::size_t) override {
    errno = EIO;
    return -1;
  }
};

TEST_F(PaletteLoadTest, AReadFaultStopsTheRunAtTheItemBeingRead) {
  WriteFile("t.pal", kHead + "1\r\n4 4 4\r\n");
  FailingReads failing;
  // This test needs its own PC because the SystemFiles is handed over at construction. It is
  // declared after failing so that it is destroyed first, and BeginRun makes it the one
  // LoadPalette uses.
  platform::Pc pc{{&host_, &handles_, &clock_, &failing}};
  BeginRun(pc);
  std::string name = "t.pal";
  EXPECT_THROW(LoadPalette(name), RunEnded);
  EXPECT_EQ(handles_.output, Report("Device I/O error", "1C5A:004B"));
}

// A fire palette as a paint program writes it: its entries, scaled to 6 bits.
TEST_F(PaletteLoadTest, LoadsAFullPaletteFile) {
  std::filesystem::current_path(ZOR_FIXTURES);
  std::string name = "pal_fire.pal";
  EXPECT_FALSE(Load(name));
  EXPECT_EQ(handles_.output, "");
  EXPECT_EQ(pc_.files().OpenCount(), 0);

  std::ifstream file(std::string(ZOR_FIXTURES) + "/pal_fire.pal");
  std::string line;
  // The header, the version and the count are passed over, so the next line read is entry 0.
  for (int i = 0; i < 3; ++i) std::getline(file, line);
  // The expected colours are worked out here on their own, from the file's text and the formula,
  // without calling ScaleComponent. For example, 255 gives 63 and 128 gives 32.
  const auto six_bits = [](int c) { return static_cast<uint8_t>(std::lround(c * 63.0 / 255.0)); };
  int index = 0;
  for (; std::getline(file, line) && index < 256; ++index) {
    int r = -1, g = -1, b = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d", &r, &g, &b), 3);
    EXPECT_EQ(pc_.vga.Colours()[index], (platform::Rgb6{six_bits(r), six_bits(g), six_bits(b)})) << index;
  }
  // Without this check, a file with too few lines would pass after comparing only some of the
  // entries.
  EXPECT_EQ(index, 256);
}

// The public conversions raise their faults as fatal errors.
TEST_F(PaletteLoadTest, ConversionsRaiseFatalErrors) {
  EXPECT_EQ(TextToNumber("2.55E2"), 255);
  EXPECT_EQ(RoundToInteger(127.5), 128);
  // The public conversions report sites of their own, 0232 and 0261, unlike the same faults met
  // inside a load, where a bad green gives 0151.
  EXPECT_THROW(TextToNumber("1.5%"), RunEnded);
  EXPECT_EQ(handles_.output, Report("Type mismatch", "1C5A:0232"));
  handles_.output.clear();
  // The fatal error above ended the run, so a new one has to begin before the next conversion can
  // raise its own.
  BeginRun(pc_);
  EXPECT_THROW(RoundToInteger(32767.5), RunEnded);
  EXPECT_EQ(handles_.output, Report("Overflow", "1C5A:0261"));
}

}  // namespace
}  // namespace zor
