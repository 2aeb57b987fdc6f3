// Option resolution of every command family, through the real tree: flags
// merged with the --config-path file, and the checks that need no service.
#include <gtest/gtest.h>

#include "cli/options.h"
#include "codec/json.h"
#include "commands/address.h"
#include "test_support.h"

namespace xfr::cli {
namespace {

using testing::PreRun;
using testing::PreRunFailure;
using testing::ScratchDir;
using testing::Tagged;

// These refusals are raised while options are resolved, and the table also pins the order of the
// checks. create-job looks at the source before the destination, so leaving out both reports only
// the source; create-agent likewise asks for the deploy method before the tunnel id.
TEST(OptionResolution, FailuresBeforeAnyServiceCall) {
  ScratchDir dir;
  // start-job refuses a status from the file just like one from a flag, so its check has to see
  // the merged options.
  const std::string status_file = dir.Write("status.json", R"({"Status":"X"})");
  struct Case {
    std::vector<std::string> args;
    std::string failure;
  };
  // The bandwidth rows sit one step outside the accepted range: 80Mb is 80 * 1024 * 1024 =
  // 83886080, so 83886079 fails, and 500Gb is 500 * 1024^3 = 536870912000, so one more fails. A
  // last-modified filter needs exactly two parts around >, so one or three are refused. An
  // explicit -9999 for --runtime-id is the not-given sentinel and is reported as missing.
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
      {{"retry-job", "j"},
       Tagged("retry-job: talking to the service is not built yet", "NotImplemented")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(PreRunFailure(c.args), c.failure);
  }
  // Accepted where the limits are met exactly, or where they are not given.
  for (std::vector<std::string> ok : {
           // 4294967296 is 4 * 1024^3 and 8589934592 is 8 * 1024^3, the smallest accepted log and
           // memory sizes. -9999 as CPU count passes as not given, although it is below 4.
           std::vector<std::string>{"--cpu-count-limit", "4"},
           {"--agent-max-bandwidth-limit", "83886080"},
           {"--agent-max-bandwidth-limit", "536870912000"},
           {"--log-size-limit", "4294967296", "--memory-size-limit", "8589934592"},
           {"--cpu-count-limit", "-9999"},
       }) {
    std::vector<std::string> args = {"deploy-agent", "a", "-e", "https://r1.example.com:8443"};
    args.insert(args.end(), ok.begin(), ok.end());
    EXPECT_EQ(PreRunFailure(args), "") << ::testing::PrintToString(args);
  }
}

// Merging works field by field: a flag wins, a field the flags leave out comes from the file, and
// one that neither gives stays absent. Name is taken from the argument a1 although the file has
// its own.
TEST(OptionResolution, CreateAddressMergesFlagsWithTheFile) {
  ScratchDir dir;
  std::string file = dir.Write(
      "addr.json",
      R"({"Name":"ignored","Tags":"t","AddressDetail":{"Bucket":"c","Prefix":"p","Role":"r"}})");
  PreRun<CreateAddressOptions> p(
      {"create-address", "a1", "--bucket", "b", "--role", "undefined", "-c", file});
  const auto& info = p.options->Config;
  EXPECT_EQ(info.Name, "a1");
  EXPECT_EQ(info.Tags, "t");
  const auto& d = *info.AddressDetail;
  EXPECT_EQ(d.Bucket, "b");
  EXPECT_EQ(d.Prefix, "p");
  EXPECT_EQ(d.Role, "r");  // the literal "undefined" counts as not given
  EXPECT_FALSE(d.AccessId);
  // The nested record is created even though no HDFS setting was given; the bare command below
  // shows it written as an empty object.
  ASSERT_TRUE(d.HdfsAuthConfig);
  EXPECT_FALSE(d.HdfsAuthConfig->AuthType);

  PreRun<CreateAddressOptions> bare({"create-address", "a2"});
  EXPECT_EQ(codec::WriteJson(codec::ToValue(bare.options->Config)),
            R"({"AddressDetail":{"HdfsAuthConfig":{}},"Name":"a2"})");
}

TEST(OptionResolution, CreateJobFromFlagsAndFile) {
  ScratchDir dir;
  std::string file = dir.Write("job.json", R"({
    "SrcAddress": "s", "DestAddress": "d", "TransferMode": "all", "OverwriteMode": "never",
    "WithLastModifyTime": true, "WithStorageClass": true, "CreateReport": true,
    "ImportQos": {"MaxBandWidth": 100},
    "FilterRule": {"KeyFilters": {"Excludes": {"Regex": ["x"]}},
                   "LastModifiedFilters": {"Excludes": {"TimeFilter": [{"StartTime": "S"}]}}}})");
  // Sentinels are told apart from real values here: 0 for --max-qps is a value and is kept, while
  // -9999 for --max-bandwidth lets the file's 100 through.
  PreRun<CreateJobOptions> p(
      {"create-job", "j", "-c", file, "--with-last-modify-time=false", "--max-qps", "0",
       "--max-bandwidth", "-9999", "--key-filters-includes", "a, b ,,c",
       "--last-modified-filters-includes",
       "2024-01-01 08:00:00>2024-01-02 08:00:00, 2024-02-01 00:00:00 > bad"});
  const auto& c = p.options->Config;
  EXPECT_EQ(c.Name, "j");
  EXPECT_EQ(c.SrcAddress, "s");
  EXPECT_EQ(c.WithLastModifyTime, true);  // false on the command line yields to the file
  EXPECT_EQ(c.WithStorageClass, false);   // never taken from the file
  EXPECT_EQ(c.CreateReport, true);
  // Given by neither source, yet false and not unset: this bool carries its default into the
  // config, unlike the number and string checked below.
  EXPECT_EQ(c.AppendableToNormal, false);
  EXPECT_EQ(c.FilterRule->FileTypeFilters->ExcludeDir, false);
  EXPECT_EQ(c.ImportQos->MaxImportTaskQps, 0);
  EXPECT_EQ(c.ImportQos->MaxBandWidth, 100);
  EXPECT_FALSE(c.ScheduleRule->MaxScheduleCount);
  EXPECT_FALSE(c.Tags);
  // Parts are trimmed, and the blank one between the two commas is kept as an empty pattern.
  EXPECT_EQ(c.FilterRule->KeyFilters->Includes->Regex,
            (std::vector<std::string>{"a", "b", "", "c"}));
  // Includes came from a flag and Excludes from the file. The two sides of a filter are merged
  // separately, so giving one does not drop the other.
  EXPECT_EQ(c.FilterRule->KeyFilters->Excludes->Regex, (std::vector<std::string>{"x"}));
  const auto& inc = *c.FilterRule->LastModifiedFilters->Includes->TimeFilter;
  ASSERT_EQ(inc.size(), 2u);
  // Times on the command line are read as UTC+8 and stored as UTC: 2024-01-01 08:00:00 minus eight
  // hours is 2024-01-01T00:00:00Z. Midnight on 2024-02-01 therefore falls on the day before, at
  // 16:00.
  EXPECT_EQ(inc[0].StartTime, "2024-01-01T00:00:00Z");
  EXPECT_EQ(inc[0].EndTime, "2024-01-02T00:00:00Z");
  EXPECT_EQ(inc[1].StartTime, "2024-01-31T16:00:00Z");
  // Text that is not a time gives an empty string here, whereas a wrong number of parts around >
  // is refused.
  EXPECT_EQ(inc[1].EndTime, "");
  const auto& exc = *c.FilterRule->LastModifiedFilters->Excludes->TimeFilter;
  ASSERT_EQ(exc.size(), 1u);
  // The file's entry skips the time conversion and arrives as written.
  EXPECT_EQ(exc[0].StartTime, "S");
  // Nested records travel even when empty.
  EXPECT_TRUE(c.Audit && c.ScheduleRule && c.FilterRule->LastModifiedFilters->Excludes);
}

// update-qos and start-job resolve into the same options type. They differ in Status: start-job
// fills it in by itself, and update-qos sends none.
TEST(OptionResolution, JobLifecycleCommands) {
  ScratchDir dir;
  PreRun<UpdateJobOptions> qos({"update-qos", "j", "--max-qps", "10"});
  EXPECT_EQ(codec::WriteJson(codec::ToValue(qos.options->Config)),
            R"({"ImportQos":{"MaxImportTaskQps":10}})");
  PreRun<UpdateJobOptions> start({"start-job", "j"});
  EXPECT_EQ(codec::WriteJson(codec::ToValue(start.options->Config)),
            R"({"ImportQos":{},"Status":"IMPORT_JOB_LAUNCHING"})");
  // Precedence is per field and not per record: the flag replaces only MaxBandWidth, and
  // MaxImportTaskQps still comes from the same object in the file.
  PreRun<UpdateJobOptions> file_wins_not(
      {"update-qos", "j", "--max-bandwidth", "7", "-c",
       dir.Write("q.json", R"({"ImportQos":{"MaxBandWidth":1,"MaxImportTaskQps":2}})")});
  EXPECT_EQ(file_wins_not.options->Config.ImportQos->MaxBandWidth, 7);
  EXPECT_EQ(file_wins_not.options->Config.ImportQos->MaxImportTaskQps, 2);

  PreRun<DeleteJobOptions> del({"delete-job", "j"});
  EXPECT_EQ(del.options->Config.ForceDelete, false);
  // The file key starts with a lowercase letter here, as runtimeId does for get-report below,
  // while create-report is given RuntimeId.
  PreRun<DeleteJobOptions> del_file(
      {"delete-job", "j", "-c", dir.Write("d.json", R"({"forceDelete":true})")});
  EXPECT_EQ(del_file.options->Config.ForceDelete, true);

  // The switch is turned into the text byVersion. Without it the field is absent, not empty or
  // false.
  PreRun<GetJobOptions> by({"get-job", "j", "--by-version"});
  EXPECT_EQ(by.options->Config.ByVersion, "byVersion");
  PreRun<GetJobOptions> plain({"get-job", "j"});
  EXPECT_FALSE(plain.options->Config.ByVersion);

  PreRun<GetJobResultOptions> zero({"get-job-result", "j", "--runtime-id", "0"});
  EXPECT_EQ(zero.options->Config.RuntimeId, 0);
  PreRun<ListJobHistoryOptions> hist({"list-job-history", "j"});
  EXPECT_EQ(codec::WriteJson(codec::ToValue(hist.options->Config)), "{}");

  // Three sources can name the job. The argument J beats --job-name, and the file's name is used
  // when the argument is the literal undefined.
  PreRun<CreateReportOptions> report(
      {"create-report", "J", "--job-name", "X", "--runtime-id", "3"});
  EXPECT_EQ(report.options->Config.JobName, "J");
  PreRun<CreateReportOptions> undefined_name(
      {"create-report", "undefined", "-c",
       dir.Write("r.json", R"({"JobName":"F","RuntimeId":4})")});
  EXPECT_EQ(undefined_name.options->Config.JobName, "F");
  EXPECT_EQ(undefined_name.options->Config.RuntimeId, 4);
  PreRun<GetReportOptions> get_report(
      {"get-report", "J", "-c", dir.Write("g.json", R"({"runtimeId":3})")});
  EXPECT_EQ(get_report.options->Config.RuntimeId, 3);
  EXPECT_EQ(get_report.options->JobName, "J");
}

// A count or a marker asks for one page and turns All off. --count -9999 is the sentinel, so it
// still means all pages.
TEST(OptionResolution, ListCommandsChooseOnePageOrAll) {
  struct Case {
    std::vector<std::string> args;
    bool all;
  };
  const std::vector<Case> cases = {
      {{"list-address"}, true},
      {{"list-address", "--count", "10"}, false},
      {{"list-address", "--count", "-9999"}, true},
      {{"list-address", "--marker", "m"}, false},
  };
  for (const auto& c : cases) {
    PreRun<ListAddressOptions> p(c.args);
    EXPECT_EQ(p.options->All, c.all) << ::testing::PrintToString(c.args);
  }
  // A parent name turns All off as well, while the status filter below leaves it on.
  PreRun<ListJobOptions> parent({"list-job", "--parent-name", "P"});
  EXPECT_FALSE(parent.options->All);
  EXPECT_EQ(parent.options->Config.ParentName, "P");
  EXPECT_FALSE(parent.options->Status);  // unset filters are absent
  PreRun<ListJobOptions> all({"list-job", "--status", "S"});
  EXPECT_TRUE(all.options->All);
  EXPECT_EQ(all.options->Status, "S");
}

TEST(OptionResolution, TunnelsAgentsAndDeployment) {
  ScratchDir dir;
  std::string qos = dir.Write("t.json", R"({"TunnelQos":{"MaxQps":50,"MaxBandwidth":9}})");
  PreRun<CreateTunnelOptions> t({"create-tunnel", "--max-qps", "-9999", "-c", qos});
  EXPECT_EQ(t.options->Config.TunnelQos->MaxQps, 50);
  EXPECT_EQ(t.options->Config.TunnelQos->MaxBandwidth, 9);
  PreRun<UpdateTunnelOptions> u({"update-tunnel", "id1", "--tags", "x"});
  EXPECT_EQ(u.options->TunnelId, "id1");
  // The tunnel id is held beside Config, so it does not appear in this JSON; the empty TunnelQos
  // does.
  EXPECT_EQ(codec::WriteJson(codec::ToValue(u.options->Config)),
            R"({"Tags":"x","TunnelQos":{}})");

  PreRun<CreateAgentOptions> a(
      {"create-agent", "ag", "--tunnel-id", "T2", "-c",
       dir.Write("a.json", R"({"AgentEndpoint":"E","DeployMethod":"M","TunnelId":"T1"})")});
  EXPECT_EQ(a.options->Config.Name, "ag");
  EXPECT_EQ(a.options->Config.AgentEndpoint, "E");
  EXPECT_EQ(a.options->Config.TunnelId, "T2");

  // The adjacent raw strings join into one JSON object. TunnelQos is then filled from both
  // sources, MaxQps from the flag and MaxBandwidth from the file.
  PreRun<DeployAgentOptions> d(
      {"deploy-agent", "ag", "-e", "https://cn-1.example.com", "--max-qps", "5", "-c",
       dir.Write("d.json", R"({"AgentConfig":{"DeployMethod":"M","Name":"no"},)"
                           R"("TunnelConfig":{"Tags":"tg","TunnelQos":{"MaxBandwidth":8}}})")});
  // Taken from the endpoint's host up to its first dot, since no region is given on the command
  // line.
  EXPECT_EQ(d.options->RegionId, "cn-1");
  const auto& agent = *d.options->Config.AgentConfig;
  EXPECT_EQ(agent.Name, "ag");
  EXPECT_EQ(agent.DeployMethod, "M");
  // The endpoint given with -e does not become the agent's own endpoint, which stays absent.
  EXPECT_FALSE(agent.AgentEndpoint);
  EXPECT_EQ(d.options->Config.TunnelConfig->Tags, "tg");
  EXPECT_EQ(d.options->Config.TunnelConfig->TunnelQos->MaxQps, 5);
  EXPECT_EQ(d.options->Config.TunnelConfig->TunnelQos->MaxBandwidth, 8);
}

// Editing starts from the current comma-separated list and yields the whole new text. Adding skips
// names already present, even one repeated in the flag, so a3,a3 adds a single a3. Deleting
// removes each match, so a1,a2,a1 becomes a2, and an unknown name changes nothing. Setting
// replaces the text as typed, spaces included.
TEST(OptionResolution, UpdateAddressAgentListEditing) {
  struct Case {
    std::vector<std::string> flags;
    std::string current;
    std::string result;
  };
  const std::vector<Case> cases = {
      {{"--add-agent", "a2,a3"}, "a1,a2", "a1,a2,a3"},
      {{"--add-agent", "a3,a3"}, "a1,a2", "a1,a2,a3"},
      {{"--add-agent", "a1"}, "", ",a1"},
      {{"--delete-agent", "a1"}, "a1,a2,a1", "a2"},
      {{"--delete-agent", "a9"}, "a1,a2,a1", "a1,a2,a1"},
      {{"--set-agent", " x , y "}, "a1", " x , y "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"update-address", "addr"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    PreRun<UpdateAddressOptions> p(args);
    EXPECT_NO_THROW(commands::CheckAgentListFlags(*p.options));
    EXPECT_EQ(commands::EditAgentList(c.current, *p.options), c.result)
        << ::testing::PrintToString(args);
  }
  // --agent-list is not one of the three edit flags, so giving only it still counts as no edit.
  PreRun<UpdateAddressOptions> none({"update-address", "addr", "--agent-list", "x"});
  EXPECT_THROW(commands::CheckAgentListFlags(*none.options), Error);
  PreRun<UpdateAddressOptions> two({"update-address", "addr", "--add-agent", "a", "--set-agent", "b"});
  try {
    commands::CheckAgentListFlags(*two.options);
    FAIL() << "no failure";
  } catch (const Error& e) {
    // Plain text, without the JSON wrapping and ErrorCode that the failures in the first table
    // carry.
    EXPECT_EQ(e.Text(), "only one of --add-agent, --delete-agent, --set-agent can be specified");
  }
}

}  // namespace
}  // namespace xfr::cli
