/*
 * Pins the small helpers behind command-line flags: splitting and de-duplicating lists, converting
 * text to 32-bit numbers, and choosing between a flag and a config-file value. Registration puts a
 * sentinel in the optional, "undefined" for strings, -9999 for numbers and false by default for
 * bools. The Checkout helpers later read that sentinel as not given and take the file's value
 * instead.
 */
#include "cli/flag_helpers.h"

#include <gtest/gtest.h>

#include "core/error.h"

namespace xfr::cli {
namespace {

using Strings = std::vector<std::string>;

// Only the ends of a part are trimmed, so the space between date and time stays. Empty input gives
// one empty part, not an empty list.
TEST(FlagHelpers, SplitPlusTrimsAndKeepsEmptyParts) {
  EXPECT_EQ(SplitPlus("a, b,,c", ","), (Strings{"a", "b", "", "c"}));
  EXPECT_EQ(SplitPlus("", ","), (Strings{""}));
  EXPECT_EQ(SplitPlus(" 2024-01-01 08:00:00 > x ", ">"), (Strings{"2024-01-01 08:00:00", "x"}));
}

TEST(FlagHelpers, RemoveDuplicatesKeepsFirstOccurrences) {
  EXPECT_EQ(RemoveDuplicates({"a", "b", "a", "c", "b"}), (Strings{"a", "b", "c"}));
  EXPECT_EQ(RemoveDuplicates({"", "a", ""}), (Strings{"", "a"}));
}

// The text is read as a signed 64-bit number and cut to its low 32 bits: 4294967297 is 2^32 + 1
// and gives 1, and -2^63 gives 0. Text outside the 64-bit range, or not wholly a number, fails.
TEST(FlagHelpers, StrconvInt32) {
  struct Case {
    std::string in;
    std::optional<int32_t> out;  // nullopt: ConvertErr
  };
  const std::vector<Case> cases = {
      {"0", 0},
      {"-12", -12},
      {"+7", 7},
      {"2147483647", 2147483647},
      {"4294967297", 1},  // 64-bit range, low 32 bits kept
      {"-9223372036854775808", 0},
      {"9223372036854775808", std::nullopt},
      {"12x", std::nullopt},
      {" 1", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    if (c.out) {
      EXPECT_EQ(StrconvInt32(c.in), c.out);
      continue;
    }
    try {
      StrconvInt32(c.in);
      ADD_FAILURE() << "converted";
    } catch (const Error& e) {
      EXPECT_NE(e.Text().find(R"("ErrorCode":"ConvertErr")"), std::string::npos) << e.Text();
      // rfind from position 0 matches only at the start, so the message must open with the
      // rejected input.
      EXPECT_EQ(e.Text().rfind("{\"ErrorMsg\":\"" + c.in + " - ", 0), 0u) << e.Text();
    }
  }
}

TEST(FlagHelpers, CheckoutVarsPreferTheCommandLineThenTheFile) {
  using S = std::optional<std::string>;
  struct StringCase {
    S option, file, out;
  };
  const std::vector<StringCase> strings = {
      {"undefined", "f", "f"},
      {"undefined", std::nullopt, std::nullopt},
      {"cli", "f", "cli"},
      {"", "f", ""},
      {std::nullopt, "f", std::nullopt},
  };
  for (auto c : strings) {
    CheckoutStringVar(c.option, c.file);
    EXPECT_EQ(c.option, c.out);
  }
  std::optional<int32_t> n = -9999;
  CheckoutInt32Var(n, 5);
  EXPECT_EQ(n, 5);
  // Zero is a real value, unlike -9999, so the file's 5 is not used.
  n = 0;
  CheckoutInt32Var(n, 5);
  EXPECT_EQ(n, 0);
  std::optional<int64_t> big = -9999;
  CheckoutInt64Var(big, std::nullopt);
  EXPECT_EQ(big, std::nullopt);

  struct BoolCase {
    std::optional<bool> option, file, out;
  };
  // False doubles as not given, so a false flag cannot turn off what the file turns on.
  const std::vector<BoolCase> bools = {
      {false, true, true},
      {false, std::nullopt, false},
      {true, false, true},
      {std::nullopt, true, std::nullopt},
  };
  for (auto c : bools) {
    CheckoutBoolVar(c.option, c.file);
    EXPECT_EQ(c.option, c.out);
  }
}

TEST(FlagHelpers, RegisteredFlagsStartAtTheirSentinels) {
  Command cmd;
  std::optional<std::string> s;
  std::optional<int32_t> i;
  std::optional<int64_t> l;
  std::optional<bool> b, t;
  RegisterStringVarPlus(cmd, "tags", s);
  RegisterInt32VarPlus(cmd, "count", i);
  RegisterInt64VarPlus(cmd, "max-qps", l);
  RegisterBoolVarPlus(cmd, "force", b);
  RegisterBoolVarPlus(cmd, "with-last-modify-time", t, true);
  EXPECT_EQ(s, "undefined");
  EXPECT_EQ(i, -9999);
  EXPECT_EQ(l, -9999);
  EXPECT_EQ(b, false);
  EXPECT_EQ(t, true);
  // The flag stays bound to the optional, so setting it by name shows up in s.
  cmd.flags.FindLong("tags")->Set("x");
  EXPECT_EQ(s, "x");
}

}  // namespace
}  // namespace xfr::cli
