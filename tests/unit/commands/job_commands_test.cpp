// The job commands through the real parser, pre-run, run step and envelope,
// against recorded service exchanges.
#include <gtest/gtest.h>

#include "support/recorded_service.h"
#include "support/value_path.h"

namespace xfr::commands {
namespace {

using testing::Exchange;
using testing::Member;
using testing::RunCommand;
using testing::ScratchDir;

// The recorded answer to a read of job j, used by the lookup after create-job and by both get-job
// cases. Their expectations repeat its version, name, time, state and addresses, so a change here
// has to be made there too.
const std::string kJob =
    "<ImportJob><Name>j</Name><Version>v-7</Version><CreateTime>2026-01-02T03:04:05Z</CreateTime>"
    "<Status>IMPORT_JOB_BEGIN</Status><SrcAddress>s</SrcAddress><DestAddress>d</DestAddress>"
    "</ImportJob>";

// Flags and file are merged field by field, not record by record: the Excludes of both filters
// come from the file while the Includes come from the flags, and ImportQos takes its bandwidth
// from the file and its rate from the flag. A rate of 0 is a real value and is sent; only -9999
// counts as not given.
TEST(JobCommands, CreateJobSendsFlagsOverTheFileAndPrintsTheNewJob) {
  ScratchDir dir;
  const std::string file = dir.Write("job.json", R"({
    "SrcAddress": "s", "DestAddress": "d", "TransferMode": "all", "OverwriteMode": "never",
    "WithLastModifyTime": true, "WithStorageClass": true, "CreateReport": true,
    "ImportQos": {"MaxBandWidth": 100},
    "FilterRule": {"KeyFilters": {"Excludes": {"Regex": ["x"]}},
                   "LastModifiedFilters": {"Excludes": {"TimeFilter": [{"StartTime": "S"}]}}}})");
  // The pattern list "a, b ,,c" becomes four Regex elements: a, b, an empty one and c. Times on
  // the command line are read eight hours ahead of UTC, so 2024-01-01 08:00:00 is sent as
  // 2024-01-01T00:00:00Z and 2024-02-01 00:00:00 as 2024-01-31T16:00:00Z. The second range keeps
  // its good start although its end does not parse.
  auto run = RunCommand(
      {"create-job", "j", "-c", file, "--with-last-modify-time=false", "--max-qps", "0",
       "--max-bandwidth", "-9999", "--key-filters-includes", "a, b ,,c",
       "--last-modified-filters-includes",
       "2024-01-01 08:00:00>2024-01-02 08:00:00, 2024-02-01 00:00:00 > bad"},
      {{"POST",
        "/job",
        {},
        // A false flag yields to the file (WithLastModifyTime), WithStorageClass
        // never does, unset bools are sent false, -9999 takes the file's value,
        // key patterns are trimmed with empty ones kept, a time range that does
        // not parse is sent empty, and the nested records travel even when empty.
        "<ImportJob><AppendableToNormal>false</AppendableToNormal><Audit></Audit>"
        "<ConvertSymlinkTarget>false</ConvertSymlinkTarget><CreateReport>true</CreateReport>"
        "<DestAddress>d</DestAddress><EnableMultiVersioning>false</EnableMultiVersioning>"
        "<FilterRule><FileTypeFilters><ExcludeDir>false</ExcludeDir>"
        "<ExcludeSymlink>false</ExcludeSymlink></FileTypeFilters>"
        "<KeyFilters><Excludes><Regex>x</Regex></Excludes><Includes><Regex>a</Regex>"
        "<Regex>b</Regex><Regex></Regex><Regex>c</Regex></Includes></KeyFilters>"
        "<LastModifiedFilters><Excludes><TimeFilter><StartTime>S</StartTime></TimeFilter>"
        "</Excludes><Includes><TimeFilter><EndTime>2024-01-02T00:00:00Z</EndTime>"
        "<StartTime>2024-01-01T00:00:00Z</StartTime></TimeFilter><TimeFilter><EndTime></EndTime>"
        "<StartTime>2024-01-31T16:00:00Z</StartTime></TimeFilter></Includes>"
        "</LastModifiedFilters></FilterRule><ImportQos><MaxBandWidth>100</MaxBandWidth>"
        "<MaxImportTaskQps>0</MaxImportTaskQps></ImportQos><Name>j</Name>"
        "<OverwriteMode>never</OverwriteMode><ScheduleRule></ScheduleRule><SrcAddress>s</"
        "SrcAddress>"
        "<TransferMode>all</TransferMode><WithLastModifyTime>true</WithLastModifyTime>"
        "<WithStorageClass>false</WithStorageClass></ImportJob>"},
       {"GET", "/job/j", {}, std::nullopt, 200, kJob}});
  EXPECT_EQ(run.status, 0) << run.out;
  // The printed record is built from the GET that follows the POST: the version, time and state
  // occur only in that answer. Its keys are the command's own, JobName, SrcAddr and DestAddr,
  // where the service says Name, SrcAddress and DestAddress.
  EXPECT_EQ(Member(run.envelope, "Data"),
            R"({"JobName":"j","Version":"v-7","CreateTime":"2026-01-02T03:04:05Z",)"
            R"("Status":"IMPORT_JOB_BEGIN","SrcAddr":"s","DestAddr":"d"})");
}

// Creation is two calls, and a failure of the second fails the command. The POST has gone through
// by then, so status 1 does not prove that there is no job, and a caller who simply repeats the
// command may meet the one already made. WithLastModifyTime goes out as true here although no flag
// names it.
TEST(JobCommands, CreateJobReportsAFailedLookupAlthoughTheJobExists) {
  auto run = RunCommand(
      {"create-job", "j", "--src-address", "s", "--dest-address", "d", "--transfer-mode", "t",
       "--overwrite-mode", "o"},
      {{"POST",
        "/job",
        {},
        // With nothing else given, every bool is sent false and every nested
        // record travels empty.
        "<ImportJob><AppendableToNormal>false</AppendableToNormal><Audit></Audit>"
        "<ConvertSymlinkTarget>false</ConvertSymlinkTarget><CreateReport>false</CreateReport>"
        "<DestAddress>d</DestAddress><EnableMultiVersioning>false</EnableMultiVersioning>"
        "<FilterRule><FileTypeFilters><ExcludeDir>false</ExcludeDir>"
        "<ExcludeSymlink>false</ExcludeSymlink></FileTypeFilters><KeyFilters><Excludes></Excludes>"
        "<Includes></Includes></KeyFilters><LastModifiedFilters><Excludes></Excludes><Includes>"
        "</Includes></LastModifiedFilters></FilterRule><ImportQos></ImportQos><Name>j</Name>"
        "<OverwriteMode>o</OverwriteMode><ScheduleRule></ScheduleRule><SrcAddress>s</SrcAddress>"
        "<TransferMode>t</TransferMode><WithLastModifyTime>true</WithLastModifyTime>"
        "<WithStorageClass>false</WithStorageClass></ImportJob>"},
       {"GET",
        "/job/j",
        {},
        std::nullopt,
        404,
        "<Error><Code>NoSuchImportJob</Code><RequestId>R1</RequestId></Error>"}});
  EXPECT_EQ(run.status, 1);
  // The error code and the 404 are those of the lookup's answer, passed on as the service gave
  // them.
  EXPECT_EQ(Member(run.envelope, "ErrorCode"), "NoSuchImportJob");
  EXPECT_EQ(Member(run.envelope, "StatusCode"), "404");
}

// All four commands send a PUT to the job's own path and differ only in the body. The three state
// commands carry an empty ImportQos beside the Status; update-qos carries no Status at all, so
// that changing the speed cannot change the state. With no limit given it still sends its request,
// with an empty ImportQos.
TEST(JobCommands, StateAndSpeedCommandsSendOneUpdate) {
  ScratchDir dir;
  // The file sets both limits to tell apart which source wins: with --max-bandwidth 7 the file's
  // bandwidth of 1 is replaced, while its rate of 2 is kept.
  const std::string qos_file =
      dir.Write("q.json", R"({"ImportQos":{"MaxBandWidth":1,"MaxImportTaskQps":2}})");
  struct Case {
    std::vector<std::string> args;
    std::string body;
  } cases[] = {
      {{"start-job", "j"},
       "<ImportJob><ImportQos></ImportQos><Status>IMPORT_JOB_LAUNCHING</Status></ImportJob>"},
      {{"pause-job", "j"},
       "<ImportJob><ImportQos></ImportQos><Status>IMPORT_JOB_SUSPEND</Status></ImportJob>"},
      {{"close-job", "j"},
       "<ImportJob><ImportQos></ImportQos><Status>IMPORT_JOB_CLOSING</Status></ImportJob>"},
      {{"update-qos", "j", "--max-qps", "10"},
       "<ImportJob><ImportQos><MaxImportTaskQps>10</MaxImportTaskQps></ImportQos></ImportJob>"},
      {{"update-qos", "j"}, "<ImportJob><ImportQos></ImportQos></ImportJob>"},
      {{"update-qos", "j", "--max-bandwidth", "7", "-c", qos_file},
       "<ImportJob><ImportQos><MaxBandWidth>7</MaxBandWidth><MaxImportTaskQps>2</MaxImportTaskQps>"
       "</ImportQos></ImportJob>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Status and answer are left at the defaults of Exchange, since only the request matters here
    // and success prints an empty Data object.
    auto run = RunCommand(c.args, {{"PUT", "/job/j", {}, c.body}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Member(run.envelope, "Data"), "{}");
  }
  // A state change the service turns down is reported under the service's own code, not under a
  // code of the command.
  auto refused =
      RunCommand({"start-job", "j"}, {{"PUT",
                                       "/job/j",
                                       {},
                                       "<ImportJob><ImportQos></ImportQos><Status>"
                                       "IMPORT_JOB_LAUNCHING</Status></ImportJob>",
                                       409,
                                       "<Error><Code>InvalidImportJobStatus</Code></Error>"}});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(Member(refused.envelope, "ErrorCode"), "InvalidImportJobStatus");
}

// Each case pairs the exact query with one member of the printed data, so both directions are
// covered by one run. The query byVersion has its own name as its value, while jobResult is sent
// with an empty one. Runtime id 0 is sent like any other number and does not count as missing.
TEST(JobCommands, ReadsSendTheirQuery) {
  ScratchDir dir;
  // Shared by the two get-job-result cases, which each look at a different member of it: one at
  // ReadyRetry, the other at FailedObjectCount.
  const std::string result =
      "<ImportJobResult><ReadyRetry>Ready</ReadyRetry><FailedObjectCount>1</FailedObjectCount>"
      "</ImportJobResult>";
  struct Case {
    std::vector<std::string> args;
    Exchange exchange;
    // The member is a dotted path into the envelope, and the value is compared as text, so the
    // false of Truncated is written as a string here.
    std::string member, value;
  } cases[] = {
      {{"get-job", "j", "--by-version"},
       {"GET", "/job/j", {{"byVersion", "byVersion"}}, std::nullopt, 200, kJob},
       "Data.Version",
       "v-7"},
      {{"get-job", "j"}, {"GET", "/job/j", {}, std::nullopt, 200, kJob}, "Data.Name", "j"},
      {{"get-job-result", "j", "--runtime-id", "0"},
       {"GET", "/job/j", {{"jobResult", ""}, {"runtimeId", "0"}}, std::nullopt, 200, result},
       "Data.ReadyRetry",
       "Ready"},
      {{"get-job-result", "j", "-c", dir.Write("r.json", R"({"runtimeId":5})")},
       {"GET", "/job/j", {{"jobResult", ""}, {"runtimeId", "5"}}, std::nullopt, 200, result},
       "Data.FailedObjectCount",
       "1"},
      {{"list-job-history", "j"},
       {"GET",
        "/jobhistory/j",
        {},
        std::nullopt,
        200,
        "<JobHistoryList><JobHistory><RuntimeId>1</RuntimeId></JobHistory>"
        "<Truncated>false</Truncated></JobHistoryList>"},
       "Data.Truncated",
       "false"},
      {{"list-job-history", "j", "--count", "2", "--marker", "m", "--runtime-id", "3"},
       {"GET",
        "/jobhistory/j",
        {{"count", "2"}, {"marker", "m"}, {"runtimeId", "3"}},
        std::nullopt,
        200,
        "<JobHistoryList><NextMarker>n</NextMarker></JobHistoryList>"},
       "Data.NextMarker",
       "n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto run = RunCommand(c.args, {c.exchange});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Member(run.envelope, c.member), c.value) << run.out;
  }
}

// Without --force the command waits for an answer on its input: y goes ahead, n ends in
// CancelOperation, and input that ends with no answer is InvalidInput, not consent. With --force
// nothing is asked, which is why those cases can leave the input empty. The forceDelete query is
// sent even when it is false, and either --cascade-delete or the file can make it true.
TEST(JobCommands, DeleteJobSendsForceDeleteAndAsksFirst) {
  ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string force_delete;  // "": nothing sent
    std::string code;          // "": success
  } cases[] = {
      {{"delete-job", "j"}, "y\n", "false", ""},
      {{"delete-job", "j", "--cascade-delete", "--force"}, "", "true", ""},
      {{"delete-job", "j", "--force", "-c", dir.Write("d.json", R"({"forceDelete":true})")},
       "",
       "true",
       ""},
      {{"delete-job", "j"}, "n\n", "", "CancelOperation"},
      {{"delete-job", "j"}, "", "", "InvalidInput"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<Exchange> exchanges;
    // For a deletion that was not confirmed the list of exchanges stays empty, as no request
    // belongs to such a run.
    if (!c.force_delete.empty())
      exchanges.push_back({"DELETE", "/job/j", {{"forceDelete", c.force_delete}}});
    auto run = RunCommand(c.args, exchanges, c.input);
    EXPECT_EQ(run.status, c.code.empty() ? 0 : 1) << run.out;
    // One check serves both outcomes: an empty code selects Data, which must be an empty object,
    // and a set code selects ErrorCode.
    EXPECT_EQ(Member(run.envelope, c.code.empty() ? "Data" : "ErrorCode"),
              c.code.empty() ? "{}" : c.code);
  }
}

}  // namespace
}  // namespace xfr::commands
