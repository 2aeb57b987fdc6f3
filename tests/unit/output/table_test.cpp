/*
 * Checks the aligned table from its parts up to whole printed output. DisplayWidth gives the
 * terminal columns of a text, EscapeControls turns control characters into visible text, and
 * PrintStructsAlignedWithTab pads cells by those columns and joins them with tabs. The local Print
 * helper collects a table in a string, so the tests can compare exact bytes, trailing blanks
 * included.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "output/lite_records.h"
#include "output/table.h"

namespace xfr::cli {
namespace {

// Valid UTF-8 counts per character: 0 for combining and other zero-width ones, 2 for wide ones, 1
// for the rest. Bytes that do not form a valid character count 1 each, so "\xe5\x90\x8d\x80" is 2
// for the ideograph plus 1 for the stray byte.
TEST(DisplayWidth, CountsTerminalColumns) {
  struct Case {
    std::string text;
    size_t width;
    std::string what;
  };
  // Several cases sit on either side of a range's edge, where an off-by-one in the lookup would
  // show. Literals such as "a\xff" "b" are split because a hex escape would otherwise take the
  // following "b" as another digit.
  const std::vector<Case> cases = {
      {"", 0, "empty"},
      {"list-job 42", 11, "ASCII"},
      {"\t\x01\x7f", 3, "ASCII controls count like any byte"},
      {"caf\xc3\xa9", 4, "precomposed Latin letter"},
      {"\xcb\xbf", 1, "U+02FF, just below the first combining mark"},
      {"cafe\xcc\x81", 4, "e with a combining acute accent"},
      {"\xcc\x80", 0, "U+0300 alone, first zero-width entry"},
      {"\xe2\x80\x8b", 0, "zero width space"},
      {"\xc2\xad", 1, "soft hyphen is shown"},
      {"\xd8\x80" "1", 2, "Arabic number sign is shown"},
      {"\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab", 2, "conjoining Hangul jamo: one syllable"},
      {"\xed\x95\x9c", 2, "precomposed Hangul syllable"},
      {"\xe1\x83\xbf", 1, "U+10FF, just below the first wide range"},
      {"\xe1\x84\x80", 2, "U+1100, first wide entry"},
      {"\xe5\x90\x8d\xe5\xad\x97", 4, "two CJK ideographs"},
      {"\xe3\x80\x80", 2, "ideographic space"},
      {"\xef\xbd\x98\xef\xbd\x99", 4, "fullwidth Latin letters"},
      {"\xef\xbd\xb1", 1, "halfwidth katakana"},
      {"\xf0\x9f\x98\x80", 2, "emoji U+1F600"},
      {"\xe2\x98\x95", 2, "hot beverage U+2615, wide in the BMP"},
      {"\xe2\x84\xb9", 1, "information source: text presentation"},
      {"\xe2\x98\x95\xef\xb8\x8f", 2, "variation selector adds nothing"},
      {"\xf0\xa0\x80\x80", 2, "U+20000, supplementary ideograph"},
      {"\xf0\xbf\xbf\xbd", 2, "U+3FFFD, unassigned but in a wide block"},
      {"\xf3\xa0\x87\xaf", 0, "U+E01EF, last zero-width entry"},
      {"\xf3\xa0\x87\xb0", 1, "U+E01F0, past the table"},
      {"\xf4\x8f\xbf\xbf", 1, "U+10FFFF"},
      {"\xef\xbf\xbd", 1, "replacement character"},
      {"a\xff" "b", 3, "invalid byte"},
      {"\xe5\x90", 2, "truncated sequence: each byte"},
      {"\xc0\x80", 2, "overlong NUL"},
      {"\xed\xa0\x80", 3, "encoded surrogate"},
      {"\xf4\x90\x80\x80", 4, "past U+10FFFF"},
      {"\xe5\x90\x8d\x80", 3, "stray continuation byte after a valid ideograph"},
  };
  // The label is printed in place of the text, whose raw bytes may be invalid or invisible.
  for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.what;
}

// Accepts a vector of records, of raw pointers or of shared pointers, as the tests below pass all
// three.
std::string Print(const auto& items) {
  std::ostringstream out;
  PrintStructsAlignedWithTab(StructPrinter(out), items);
  return out.str();
}

TEST(PrintStructsAlignedWithTab, PadsEveryCellToItsColumnAndJoinsWithTabs) {
  // Between them the rows let both headers and cells set a width: "version-22" has 10 columns, so
  // "Version" gets three blanks, while "AddressType" is wider than both of its cells. Empty cells
  // become blanks, which keeps the tabs in line.
  const std::vector<GetAddressLite> two = {
      {"2024-06-27 00:30:00", "src-bucket", "v1", "available", "ossinv", "file", ""},
      {"", "a", "version-22", "", "nas", "file", "agent-1,agent-2"},
  };
  const std::string expected =
      "CreateTime         \tName      \tVersion   \tStatus   \tAddressType\tDataType\tAgentList      \n"
      "2024-06-27 00:30:00\tsrc-bucket\tv1        \tavailable\tossinv     \tfile    \t               \n"
      "                   \ta         \tversion-22\t         \tnas        \tfile    \tagent-1,agent-2\n";
  const std::string text = Print(two);
  EXPECT_EQ(text, expected);
  // The header's 10 letters plus 9 blanks make the 19 columns of a full time.
  EXPECT_EQ(text.rfind("CreateTime" + std::string(9, ' ') + "\t", 0), 0u);

  // Numbers in decimal; pointers print what they point at.
  const GetTunnelLite t1{"2024-01-01 08:00:00", "t-1", 100, 10737418240};
  const GetTunnelLite t2{"", "tunnel-long-id", -1, 0};
  const std::string tunnels =
      "CreateTime         \tTunnelId      \tMaxQps\tMaxBandwidth\n"
      "2024-01-01 08:00:00\tt-1           \t100   \t10737418240 \n"
      "                   \ttunnel-long-id\t-1    \t0           \n";
  EXPECT_EQ(Print(std::vector<GetTunnelLite>{t1, t2}), tunnels);
  EXPECT_EQ(Print(std::vector<const GetTunnelLite*>{&t1, &t2}), tunnels);
  EXPECT_EQ(Print(std::vector<std::shared_ptr<GetTunnelLite>>{
                std::make_shared<GetTunnelLite>(t1), std::make_shared<GetTunnelLite>(t2)}),
            tunnels);

  // An empty list prints nothing, not even a header, although the record type is known.
  EXPECT_EQ(Print(std::vector<GetAgentLite>{}), "");
}

TEST(PrintStructsAlignedWithTab, AlignsWideAndCombiningTextByDisplayColumns) {
  const std::string ideographs = "\xe6\x95\xb0\xe6\x8d\xae\xe8\xbf\x81\xe7\xa7\xbb";  // 4 wide: 8 columns
  const std::string accented = "re\xcc\x81sume\xcc\x81";                              // 6 columns
  // The Name column is 8 wide. The ideographs fill it with 12 bytes, while the accented word has
  // 10 bytes but 6 columns and so needs two blanks; padding by bytes would get both wrong.
  const std::vector<GetAgentLite> agents = {
      {"", ideographs, "1", "t"},
      {"", accented, "22", "\xef\xbc\xb4\xef\xbc\x91"},  // fullwidth "T1": 4 columns
      {"", "plain", "333", "x"},
  };
  const std::string expected = "CreateTime\tName    \tVersion\tTunnelId\n"
                               "          \t" + ideographs + "\t1      \tt       \n"
                               "          \t" + accented + "  \t22     \t\xef\xbc\xb4\xef\xbc\x91    \n"
                               "          \tplain   \t333    \tx       \n";
  const std::string text = Print(agents);
  EXPECT_EQ(text, expected);

  // Each tab sits at the same display column on every line.
  std::istringstream lines(text);
  // Filled from the first line, the header, and then used as the measure for every later line.
  std::vector<size_t> header_tabs;
  for (std::string line; std::getline(lines, line);) {
    std::vector<size_t> tabs;
    // Measures the text before each tab in columns, not bytes, because byte offsets differ between
    // lines that look aligned.
    for (size_t i = line.find('\t'); i != std::string::npos; i = line.find('\t', i + 1))
      tabs.push_back(DisplayWidth(line.substr(0, i)));
    if (header_tabs.empty()) header_tabs = tabs;
    EXPECT_EQ(tabs, header_tabs) << line;
  }
}

// Service text never reaches the terminal as commands: a name holding an
// escape sequence is shown, not obeyed, and still lines up.
TEST(EscapeControls, ATableShowsWhatATerminalWouldObey) {
  struct Case {
    std::string text, shown;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\x1b[2Jx", "\\x1b[2Jx"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\r\nnext\x7f", "tab\\x09here\\x0d\\x0anext\\x7f"},
      {"csi\xc2\x9b" "2J", "csi\\u009b2J"},
      {"\xc2\xa0nbsp \xc2\x7f", "\xc2\xa0nbsp \xc2\\x7f"},  // U+00A0 stays; a broken C2 too
      {"\xe5\x90\x8d\x1b", "\xe5\x90\x8d\\x1b"},
      // Bidirectional overrides and isolates would show a name as another.
      {"job\xe2\x80\xae" "exe.txt", "job\\u202eexe.txt"},
      {"\xe2\x80\xaa\xe2\x80\xabx\xe2\x80\xac\xe2\x80\xad", "\\u202a\\u202bx\\u202c\\u202d"},
      {"\xe2\x81\xa6" "a\xe2\x81\xa7" "b\xe2\x81\xa8" "c\xe2\x81\xa9", "\\u2066a\\u2067b\\u2068c\\u2069"},
      // Their neighbours stay: U+2029, U+202F, U+2065, U+206A, and a cut sequence.
      {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80",
       "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80"},
  };
  for (const auto& c : cases) {
    // A fresh buffer for each case, so nothing left by an earlier one can reach the result.
    std::string scratch;
    EXPECT_EQ(EscapeControls(c.text, scratch), c.shown) << c.text;
  }

  const std::vector<GetAgentLite> agents = {
      {"", "\x1b[2J", "1", "t"},
      {"", "abcdefgh", "2", "\x1b]0;x\x07"},
  };
  // Widths have to be measured after escaping: ESC and "[2J" are 4 bytes but show as 7 columns,
  // and the escaped TunnelId takes 12, which also widens its header.
  EXPECT_EQ(Print(agents),
            "CreateTime\tName    \tVersion\tTunnelId    \n"
            "          \t\\x1b[2J \t1      \tt           \n"
            "          \tabcdefgh\t2      \t\\x1b]0;x\\x07\n");
}

TEST(PrintStructsAlignedWithTab, NullElementsFailBeforeAnythingIsPrinted) {
  const GetAgentLite a{"", "a", "1", "t"};
  // The message depends on where the null stands: a null first element is reported differently
  // from a later one.
  struct Case {
    std::vector<const GetAgentLite*> items;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{nullptr, &a}, "slice elements must be structs or pointers to structs"},
      {{&a, nullptr}, "non-struct element in slice"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    try {
      PrintStructsAlignedWithTab(StructPrinter(out), c.items);
      // Reached only if the call returned without throwing.
      ADD_FAILURE() << "expected " << c.message;
    } catch (const Error& e) {
      EXPECT_EQ(e.Text(), c.message);
    }
    // Still empty even when the null comes second, so the elements have to be checked before the
    // header or first row is written.
    EXPECT_EQ(out.str(), "");
  }
}

}  // namespace
}  // namespace xfr::cli
