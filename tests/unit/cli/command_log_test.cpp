#include "cli/command_log.h"

#include <gtest/gtest.h>

#include "support/fake_context.h"

namespace xfr::cli {
namespace {

TEST(CommandLog, MasksEverySecretForm) {
  struct Case {
    std::vector<std::string> args;
    std::string masked;
  };
  const std::vector<Case> cases = {
      {{"get-job", "a", "-k", "S"}, "get-job a -k ******"},
      {{"get-job", "a", "-kS"}, "get-job a -k******"},
      {{"get-job", "a", "-k=S"}, "get-job a -k=******"},
      {{"-k", "S", "get-job", "a"}, "-k ****** get-job a"},
      {{"get-job", "a", "--access-key-secret", "S"}, "get-job a --access-key-secret ******"},
      {{"get-job", "a", "--access-key-secret=S"}, "get-job a --access-key-secret=******"},
      {{"create-address", "a", "--access-secret", "S", "--inv-access-secret=S"},
       "create-address a --access-secret ****** --inv-access-secret=******"},
      {{"retry-job", "j", "--access-secret=S"}, "retry-job j --access-secret=******"},
      // A token that is another flag's value is not a flag: nothing to mask after it.
      {{"get-job", "-e", "-k", "a"}, "get-job -e -k a"},
      // After "--" everything is a positional.
      {{"auth-config", "--", "-k", "S"}, "auth-config -- -k S"},
      {{"get-job", "a", "-i", "id"}, "get-job a -i id"},
      // --help given a value: its span outlives the parse (it pointed into a
      // flag the parse had made and freed).
      {{"get-job", "a", "--help=false", "-k", "S"}, "get-job a --help=false -k ******"},
      {{"-h=0", "-kS", "get-job", "a"}, "-h=0 -k****** get-job a"},
      // Passwords in URLs, whichever flag carries them.
      {{"get-job", "a", "-e", "http://u:PASS@h:1"}, "get-job a -e http://u:***@h:1"},
      {{"get-job", "a", "--endpoint=https://u:P@SS@h"}, "get-job a --endpoint=https://u:***@h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto program = testing::ProgramTree();
    ParseResult r = program->tree.Parse(c.args);
    std::vector<std::string> masked = MaskSecrets(c.args, r.values);
    std::string joined;
    for (const auto& m : masked) joined += (joined.empty() ? "" : " ") + m;
    EXPECT_EQ(joined, c.masked);
  }
}

TEST(CommandLog, LineLayout) {
  absl::Time t = absl::FromCivil(absl::CivilSecond(2024, 6, 26, 16, 30, 5), absl::UTCTimeZone());
  EXPECT_EQ(CommandLogLine(t, absl::UTCTimeZone(), {"get-job", "a"}),
            "2024/06/26 16:30:05 Running command: get-job a\n");
}

}  // namespace
}  // namespace xfr::cli
