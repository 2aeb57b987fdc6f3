#include "cli/batch_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xfr::cli {
namespace {

using namespace std::string_literals;
using Strings = std::vector<std::string>;

// A line and what reading it gives: the arguments, or a part of the error.
struct Row {
  std::string line;
  Strings args;
  std::string error;  // empty: a command with `args`
};

// Rows that hold a secret put it after -k as "S3CRET": no error may repeat it.
void ExpectRow(const Row& row) {
  SCOPED_TRACE(::testing::PrintToString(row.line));
  const BatchLine got = ReadBatchLine(row.line);
  if (row.error.empty()) {
    ASSERT_EQ(got.kind, BatchLine::Kind::kCommand) << got.error;
    EXPECT_EQ(got.args, row.args);
    return;
  }
  ASSERT_EQ(got.kind, BatchLine::Kind::kBad) << ::testing::PrintToString(got.args);
  EXPECT_NE(got.error.find(row.error), std::string::npos) << got.error;
  EXPECT_EQ(got.error.find('\n'), std::string::npos) << got.error;
  EXPECT_EQ(got.error.find("S3CRET"), std::string::npos) << got.error;
  EXPECT_TRUE(got.args.empty());
}

TEST(BatchLine, ShellQuoting) {
  const std::vector<Row> rows = {
      {"get-job a", {"get-job", "a"}},
      {" \tget-job\t\t a  ", {"get-job", "a"}},
      {R"(a"b c"'d')", {"ab cd"}},
      {R"('' "" a '' b)", {"", "", "a", "", "b"}},
      // Single quotes keep everything, a backslash too (so '\' closes).
      {R"('a\"b $X' 'a\')", {R"(a\"b $X)", "a\\"}},
      {R"("it's" 'say "hi"')", {"it's", "say \"hi\""}},
      // Inside double quotes only \" \\ \$ \` lose their backslash.
      {R"("a\"b\\c\$d\`e")", {"a\"b\\c$d`e"}},
      {R"("a\nb\'c\ d")", {R"(a\nb\'c\ d)"}},
      // An unquoted backslash keeps any next character, a blank or a quote.
      {R"(a\ b \'c\" \\ \#d)", {"a b", "'c\"", "\\", "#d"}},
      // Nothing is expanded and nothing is an operator.
      {"$HOME ~ * ?.x $(id) `id` ; | & > < {a,b}",
       {"$HOME", "~", "*", "?.x", "$(id)", "`id`", ";", "|", "&", ">", "<", "{a,b}"}},
      // "#" inside a word is a character; beginning a word, it ends the words.
      {"a#b c# '#d' \"#e\" \\#f", {"a#b", "c#", "#d", "#e", "#f"}},
      {"get-job a # the old one's \"note", {"get-job", "a"}},
      {"get-job ''# x", {"get-job", "#", "x"}},
      // Control characters and UTF-8 stay as they are.
      {"a\001b\vc d\re \177", {"a\001b\vc", "d\re", "\177"}},
      {"\"h\xC3\xA9llo w\xC3\xB6rld\" \xFF", {"h\xC3\xA9llo w\xC3\xB6rld", "\xFF"}},

      {"get-job -k S3CRET \"open", {}, "unbalanced double quote opened at column 19"},
      {"a 'b", {}, "unbalanced single quote opened at column 3"},
      {"ab\"c", {}, "unbalanced double quote opened at column 3"},
      {R"("a\")", {}, "unbalanced double quote opened at column 1"},
      {R"('a" "b)", {}, "unbalanced single quote opened at column 1"},
      // Columns count characters: the quote is the third, at byte 4.
      {"\xC3\xA9 \"x", {}, "opened at column 3"},
      {"get-job -k S3CRET \\", {}, "lone backslash ends the line at column 19"},
      // The backslash before a dropped carriage return is still the last.
      {"a \\\r", {}, "lone backslash ends the line at column 3"},
  };
  for (const auto& row : rows) ExpectRow(row);
}

TEST(BatchLine, JsonArrays) {
  const std::vector<Row> rows = {
      {R"(["get-job", "a b", "-k", "x"])", {"get-job", "a b", "-k", "x"}},
      {" \t[ \"a\" , \"\" ] \t", {"a", ""}},
      {R"(["\u00e9\n\t\"\\", "$HOME", "*", "#x", "'"])",
       {"\xC3\xA9\n\t\"\\", "$HOME", "*", "#x", "'"}},

      {"[]", {}, "the JSON array names no command"},
      {" [ ] ", {}, "names no command"},
      {R"(["a", 1])", {}, "element 2 of the JSON array is not a string"},
      {R"([["a"]])", {}, "element 1 of the JSON array is not a string"},
      {R"(["a", "b", null])", {}, "element 3 of the JSON array is not a string"},
      {R"(["a", {}])", {}, "element 2 of the JSON array is not a string"},
      {R"(["a", true])", {}, "element 2 of the JSON array is not a string"},
      {R"(["a\u0000b"])", {}, "element 1 of the JSON array holds a NUL character"},
      {R"(["a"] x)", {}, "not a JSON array of strings: "},
      {R"(["a"] ["b"])", {}, "not a JSON array of strings: "},
      {R"(["a",])", {}, "not a JSON array of strings: "},
      {R"(["a"] # note)", {}, "not a JSON array of strings: "},
      {R"(['a'])", {}, "not a JSON array of strings: "},
      {R"(["-k", "S3CRET)", {}, "not a JSON array of strings: "},
      {R"(["-k", "S3CRET" "x"])", {}, "not a JSON array of strings: "},
      // The reader's column is given in characters: "x" is the 7th, at byte 8.
      {"[\"\xC3\xA9\", x]", {}, "column 7"},
  };
  for (const auto& row : rows) ExpectRow(row);

  // Invalid UTF-8 inside a string: whatever the JSON reader makes of it.
  const BatchLine bad_utf8 = ReadBatchLine("[\"a\xFF\", \"\xC3\"]");
  if (bad_utf8.kind == BatchLine::Kind::kBad) {
    EXPECT_FALSE(bad_utf8.error.empty());
  } else {
    EXPECT_EQ(bad_utf8.kind, BatchLine::Kind::kCommand);
    EXPECT_EQ(bad_utf8.args.size(), 2u);
  }
}

TEST(BatchLine, SkipLinesAndBounds) {
  for (const std::string line : {"", "  ", "\t \t", "\r", "#", "  # x", "\t#!x 'open", "#\r"}) {
    SCOPED_TRACE(::testing::PrintToString(line));
    const BatchLine got = ReadBatchLine(line);
    EXPECT_EQ(got.kind, BatchLine::Kind::kSkip);
    EXPECT_TRUE(got.args.empty());
  }

  const std::string longest(kMaxBatchLineBytes, 'a');
  const std::vector<Row> rows = {
      // Only one final carriage return is dropped.
      {"a\r", {"a"}},
      {"a\r\r", {"a\r"}},
      {longest, {longest}},
      {longest + "\r", {longest}},
      {longest + "a", {}, "the line is longer than 1 MiB"},
      {"ab\0c"s, {}, "the line holds a NUL byte at column 3"},
      {"\xC3\xA9\0"s, {}, "NUL byte at column 2"},
      {"# c\0"s, {}, "NUL byte at column 4"},
      {"[\"a\0\"]"s, {}, "NUL byte at column 4"},
      {"'a\0"s, {}, "NUL byte"},
  };
  for (const auto& row : rows) ExpectRow(row);
}

// Any argument vector, each argument single-quoted as a shell script would
// write it, reads back as it was.
TEST(BatchLine, SingleQuotedArgumentsReadBack) {
  const auto quote = [](const std::string& arg) {
    std::string out = "'";
    for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  const std::vector<Strings> vectors = {
      {"get-job", "a"},
      {"", " ", "\t", "  two  blanks  "},
      {"it's", "'", "''", "a'b'c'"},
      {"\"", "\\", "\\\"", "\\'", "$HOME", "`id`", "$(x)", "*", "~"},
      {"#not-a-comment", "a#b", "-k", "S", "[\"a\"]", "[]"},
      {"\x01\x1f\x7f", "\r", "\v\f", "\xFF\xFE", "\xC3\xA9 \xC3\xBC"},
  };
  for (const auto& args : vectors) {
    std::string line;
    for (const auto& arg : args) line += (line.empty() ? "" : " ") + quote(arg);
    SCOPED_TRACE(line);
    const BatchLine got = ReadBatchLine(line);
    ASSERT_EQ(got.kind, BatchLine::Kind::kCommand) << got.error;
    EXPECT_EQ(got.args, args);
  }
}

}  // namespace
}  // namespace xfr::cli
