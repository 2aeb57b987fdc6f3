// The checks a command makes before it talks to the service: each refused
// command line fails in its pre-run step with the exact text and code.
#include <gtest/gtest.h>

#include "support/fake_context.h"

namespace xfr::commands {
namespace {

using testing::PreRunFailure;
using testing::ScratchDir;
using testing::Tagged;

// Runs refused and accepted command lines through PreRunFailure. It compares whole strings, so
// wording, spacing and error code all count: start-job and pause-job differ in one space before
// the first separator, and merging their texts would fail a row.
TEST(OptionChecks, FailuresBeforeAnyServiceCall) {
  ScratchDir dir;
  // Feeds the start-job row that passes -c. The status arrives through a file instead of a flag,
  // and the row expects the same refusal text as the --max-qps row.
  const std::string status_file = dir.Write("status.json", R"({"Status":"X"})");
  // One refused command line and the full tagged text expected for it.
  struct Case {
    std::vector<std::string> args;
    std::string failure;
  };
  // Rows for one command supply just enough flags to get past the earlier checks, so they also pin
  // the order. With neither address given, create-job names --src-address; once that is present it
  // names --dest-address. The includes filter pairs a valid range with a>b>c, so one bad entry
  // spoils the list, while the excludes filter has no separator at all. An explicit
  // --max-bandwidth 0 still counts as given for pause-job, whereas a --runtime-id of -9999 counts
  // as missing. Numeric limits are mostly probed one step outside: 83886079 is 80 * 1024 * 1024 -
  // 1, and 536870912001 is 500 * 1024^3 + 1.
  const std::vector<Case> cases = {
      {{"create-job", "j", "--src-address", "s"},
       Tagged("--dest-address is required", "FlagRequired")},
      {{"create-job", "j"}, Tagged("--src-address is required", "FlagRequired")},
      {{"create-job", "j", "--src-address", "s", "--dest-address", "d", "--transfer-mode", "t"},
       Tagged("--overwrite-mode is required", "FlagRequired")},
      {{"create-job", "j", "--src-address", "s", "--dest-address", "d", "--transfer-mode", "t",
        "--overwrite-mode", "o", "--last-modified-filters-includes",
        "2024-01-01 00:00:00>2024-01-02 00:00:00,a>b>c"},
       Tagged("last-modified-filters-includes", "InvalidArgument")},
      {{"create-job", "j", "--src-address", "s", "--dest-address", "d", "--transfer-mode", "t",
        "--overwrite-mode", "o", "--last-modified-filters-excludes", "2024-01-01 00:00:00"},
       Tagged("last-modified-filters-excludes", "InvalidArgument")},
      {{"create-agent", "a", "--agent-endpoint", "e"},
       Tagged("--deploy-method is required", "FlagRequired")},
      {{"create-agent", "a", "--agent-endpoint", "e", "--deploy-method", "m"},
       Tagged("--tunnel-id is required", "FlagRequired")},
      {{"start-job", "j", "--max-qps", "10"},
       Tagged("--max-bandwidth、--max-qps 、--status is needless", "InvalidArgument")},
      {{"pause-job", "j", "--max-bandwidth", "0"},
       Tagged("--max-bandwidth 、--max-qps 、--status is needless", "InvalidArgument")},
      {{"close-job", "j", "--status", "x"},
       Tagged("--max-bandwidth 、--max-qps 、--status is needless", "InvalidArgument")},
      {{"start-job", "j", "-c", status_file},
       Tagged("--max-bandwidth、--max-qps 、--status is needless", "InvalidArgument")},
      {{"update-qos", "j", "--status", "x"}, Tagged("--status is needless", "InvalidArgument")},
      {{"get-job-result", "j"}, Tagged("--runtime-id is required", "FlagRequired")},
      {{"get-job-result", "j", "--runtime-id", "-9999"},
       Tagged("--runtime-id is required", "FlagRequired")},
      {{"create-report", "j"}, Tagged("--runtime-id is required", "FlagRequired")},
      {{"get-report", "j"}, Tagged("--runtime-id is required", "FlagRequired")},
      {{"list-address", "--json", "--text"},
       Tagged("--json and --text cannot be exists at the same time", "InvalidArgument")},
      {{"list-tunnel", "--json", "--text"},
       Tagged("--json and --text cannot be exists at the same time", "InvalidArgument")},
      {{"deploy-agent", "a", "-e", "https://r1.example.com", "--cpu-count-limit", "3"},
       Tagged("cpu count limit must be greater than or equal to 4", "DeployAgentErr")},
      {{"deploy-agent", "a", "-e", "https://r1.example.com", "--agent-max-bandwidth-limit",
        "83886079"},
       Tagged("agent max bandwidth limit must be greater than or equal to 80Mb and less than or "
              "equal to 500Gb",
              "DeployAgentErr")},
      {{"deploy-agent", "a", "-e", "https://r1.example.com", "--agent-max-bandwidth-limit",
        "536870912001"},
       Tagged("agent max bandwidth limit must be greater than or equal to 80Mb and less than or "
              "equal to 500Gb",
              "DeployAgentErr")},
      {{"deploy-agent", "a", "-e", "https://r1.example.com", "--log-size-limit", "4294967295"},
       Tagged("agent log size limit must be greater than or equal to 4Gb", "DeployAgentErr")},
      {{"deploy-agent", "a", "-e", "https://r1.example.com", "--memory-size-limit", "1"},
       Tagged("agent memory size limit must be greater than or equal to 8Gb", "DeployAgentErr")},
      {{"deploy-agent", "a", "-e", "localhost"}, Tagged("localhost - ", "InvalidDomain")},
      // retry-job reads the job and its source address before its run step.
      {{"retry-job", "j"}, Tagged("accessId is empty", "EmptyAccessId")},
  };
  for (const auto& c : cases) {
    // Adds the arguments to a failure message, since the shared expectation below would not
    // otherwise identify the row.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(PreRunFailure(c.args), c.failure);
  }
  // Accepted where the limits are met exactly, or where they are not given.
  for (std::vector<std::string> ok : {
           // The first element spells out its type because the loop deduces the list's element
           // type from it; bare braces give nothing to deduce from. Both bandwidth bounds are
           // inclusive, and -9999 passes although it is below 4, because it stands for a limit
           // that was not given.
           std::vector<std::string>{"--cpu-count-limit", "4"},
           {"--agent-max-bandwidth-limit", "83886080"},
           {"--agent-max-bandwidth-limit", "536870912000"},
           {"--log-size-limit", "4294967296", "--memory-size-limit", "8589934592"},
           {"--cpu-count-limit", "-9999"},
       }) {
    // A fresh base command for each pass, so limits from one set never carry into the next. The
    // endpoint also shows that a host with a port is accepted.
    std::vector<std::string> args = {"deploy-agent", "a", "-e", "https://r1.example.com:8443"};
    args.insert(args.end(), ok.begin(), ok.end());
    // An empty string means the pre-run step raised no error.
    EXPECT_EQ(PreRunFailure(args), "") << ::testing::PrintToString(args);
  }
}

}  // namespace
}  // namespace xfr::commands
