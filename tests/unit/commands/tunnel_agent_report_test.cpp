// The tunnel, agent and report commands through the real parser, pre-run, run
// step and envelope, against recorded service exchanges.
#include <gtest/gtest.h>

#include "support/recorded_service.h"
#include "support/value_path.h"

namespace xfr::commands {
namespace {

using testing::Exchange;
using testing::Member;
using testing::RunCommand;
using testing::ScratchDir;

// Runs the commands in process and compares both sides of each conversation: the requests they
// send and the envelope they print. An exchange gives method, path, query, request body, answer
// status, answer body and answer headers, and trailing parts are left out where the test has no
// use for them. Several commands make two dependent calls: a create is followed by a lookup, and a
// report needs the job read first. Settings come from flags or from a JSON file in a scratch
// directory, with the flag winning where both are set. The tests share no changing state.
const std::string kTunnel =
    "<ImportTunnel><TunnelId>t-9</TunnelId><CreateTime>2026-01-02T03:04:05Z</CreateTime>"
    "<TunnelQos><MaxQps>50</MaxQps></TunnelQos></ImportTunnel>";

// The POST answers with an empty body, so the id in the GET path can come only from the answer's
// header.
TEST(TunnelCommands, CreateTunnelLooksTheNewTunnelUpByTheAnswersHeader) {
  ScratchDir dir;
  // Holds a value for every setting the third case touches, so that its expected body shows which
  // source won.
  const std::string qos =
      dir.Write("t.json", R"({"TunnelQos":{"MaxQps":50,"MaxBandwidth":9},"Tags":"ft"})");
  // An unset limit is left out of the body, but the TunnelQos element is still sent. An explicit 0
  // is a real value and is sent as 0. A --max-qps of -9999 counts as not given, so the third case
  // sends the file's 50, while its --tags x beats the file's "ft" and MaxBandwidth 9 comes from
  // the file alone.
  struct Case {
    std::vector<std::string> args;
    std::string body;
  } cases[] = {
      {{"create-tunnel"}, "<ImportTunnel><TunnelQos></TunnelQos></ImportTunnel>"},
      {{"create-tunnel", "--max-qps", "0"},
       "<ImportTunnel><TunnelQos><MaxQps>0</MaxQps></TunnelQos></ImportTunnel>"},
      {{"create-tunnel", "--max-qps", "-9999", "--tags", "x", "-c", qos},
       "<ImportTunnel><Tags>x</Tags><TunnelQos><MaxBandwidth>9</MaxBandwidth><MaxQps>50</MaxQps>"
       "</TunnelQos></ImportTunnel>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto run = RunCommand(
        c.args, {{"POST", "/tunnel", {}, c.body, 200, "", {{"x-qbk-import-tunnel-id", "t-9"}}},
                 {"GET", "/tunnel/t-9", {}, std::nullopt, 200, kTunnel}});
    EXPECT_EQ(run.status, 0) << run.out;
    // Just two members of the looked-up tunnel are passed on: the MaxQps of 50 in the answer does
    // not reach Data.
    EXPECT_EQ(Member(run.envelope, "Data"),
              R"({"CreateTime":"2026-01-02T03:04:05Z","TunnelId":"t-9"})");
  }
  // Without the id (header missing or empty) the lookup cannot be made; the
  // tunnel exists nonetheless.
  using Headers = std::map<std::string, std::string>;
  // An absent header and an empty one must end alike. No GET is listed, since without an id there
  // is no path to ask for.
  for (const Headers& headers : {Headers{}, Headers{{"x-qbk-import-tunnel-id", ""}}}) {
    auto no_id = RunCommand({"create-tunnel"}, {{"POST", "/tunnel", {},
                                                 "<ImportTunnel><TunnelQos></TunnelQos></ImportTunnel>",
                                                 200, "", headers}});
    // The command fails although the POST was answered with 200, and the error code names the
    // lookup, not the creation.
    EXPECT_EQ(no_id.status, 1);
    EXPECT_EQ(Member(no_id.envelope, "ErrorCode"), "GetTunnelErr");
    EXPECT_NE(Member(no_id.envelope, "ErrorMsg").find("no x-qbk-import-tunnel-id"),
              std::string::npos);
  }
}

TEST(TunnelCommands, UpdateAndDeleteTunnel) {
  // An update sends only what was given, plus the empty TunnelQos, and no lookup follows it, which
  // is why Data is an empty object.
  auto update =
      RunCommand({"update-tunnel", "t-9", "--tags", "x"},
                 {{"PUT",
                   "/tunnel/t-9",
                   {},
                   "<ImportTunnel><Tags>x</Tags><TunnelQos></TunnelQos></ImportTunnel>"}});
  EXPECT_EQ(update.status, 0) << update.out;
  EXPECT_EQ(Member(update.envelope, "Data"), "{}");

  // Of the four confirmations only the tunnel's invalid-input text ends with a blank.
  auto empty_answer = RunCommand({"delete-tunnel", "t-9"}, {}, "\n");
  // The exchange list is empty here: a bare newline has to be turned down before any request goes
  // out.
  EXPECT_EQ(empty_answer.status, 1);
  EXPECT_EQ(Member(empty_answer.envelope, "ErrorCode"), "InvalidInput");
  EXPECT_EQ(Member(empty_answer.envelope, "ErrorMsg"), "please input y or n ");
  // The prompt is written to the same output as the envelope and comes before it, hence the check
  // on the start only.
  EXPECT_TRUE(empty_answer.out.starts_with("please confirm if you want to delete tunnel: (y/n) "));
  auto yes = RunCommand({"delete-tunnel", "t-9"}, {{"DELETE", "/tunnel/t-9"}}, "y\n");
  EXPECT_EQ(yes.status, 0) << yes.out;
  // Declining sends no request either, and its message also ends with a blank.
  auto no = RunCommand({"delete-tunnel", "t-9"}, {}, "n\n");
  EXPECT_EQ(Member(no.envelope, "ErrorMsg"), "cancel the delete tunnel operation ");
}

TEST(AgentCommands, CreateAgentTakesTheFileWhereFlagsAreMissing) {
  ScratchDir dir;
  const std::string file =
      dir.Write("a.json", R"({"AgentEndpoint":"E","DeployMethod":"M","TunnelId":"T1"})");
  // The tunnel id is in both places and the flag's T2 replaces the file's T1, while the endpoint
  // and method are taken from the file. The lookup uses the name given on the command line, so
  // unlike a tunnel it needs no answer header.
  auto run = RunCommand(
      {"create-agent", "ag", "--tunnel-id", "T2", "-c", file},
      {{"POST",
        "/agent",
        {},
        "<ImportAgent><AgentEndpoint>E</AgentEndpoint><DeployMethod>M</DeployMethod>"
        "<Name>ag</Name><TunnelId>T2</TunnelId></ImportAgent>"},
       {"GET",
        "/agent/ag",
        {},
        std::nullopt,
        200,
        "<ImportAgent><Name>ag</Name><Version>v1</Version><TunnelId>T2</TunnelId></ImportAgent>"}});
  EXPECT_EQ(run.status, 0) << run.out;
  // The record's Name appears as AgentName, and the CreateTime missing from the answer is printed
  // as null instead of being dropped.
  EXPECT_EQ(Member(run.envelope, "Data"),
            R"({"AgentName":"ag","Version":"v1","CreateTime":null,"TunnelId":"T2"})");
}

// Both requests go to the same path and differ only in the `status` query key, which has an empty
// value. The two answers are merged into one record, the agent's members first.
TEST(AgentCommands, GetAgentAddsTheLiveStatus) {
  const Exchange agent{"GET", "/agent/ag",
                       {},    std::nullopt,
                       200,   "<ImportAgent><Name>ag</Name><TunnelId>T</TunnelId></ImportAgent>"};
  auto run = RunCommand({"get-agent", "ag"},
                        {agent,
                         {"GET",
                          "/agent/ag",
                          {{"status", ""}},
                          std::nullopt,
                          200,
                          "<ImportAgentStatus><Status>running</Status></ImportAgentStatus>"}});
  EXPECT_EQ(run.status, 0) << run.out;
  // The record's absent members are left out; the status's are null.
  EXPECT_EQ(
      Member(run.envelope, "Data"),
      R"({"Name":"ag","TunnelId":"T","Status":"running","AgentIP":null,"AgentVersion":null})");

  // The first call succeeds again, but a failing status call fails the whole command: no partial
  // record counts as success.
  auto no_status = RunCommand({"get-agent", "ag"}, {agent,
                                                    {"GET",
                                                     "/agent/ag",
                                                     {{"status", ""}},
                                                     std::nullopt,
                                                     500,
                                                     "<Error><Code>InternalError</Code></Error>"}});
  EXPECT_EQ(no_status.status, 1);
  EXPECT_EQ(Member(no_status.envelope, "Code"), "fail");
  // The envelope carries the status of the call that failed, not the 200 of the agent lookup
  // before it.
  EXPECT_EQ(Member(no_status.envelope, "StatusCode"), "500");

  // With --force no answer is supplied on the input, and the DELETE goes out without a
  // confirmation.
  auto del = RunCommand({"delete-agent", "ag", "--force"}, {{"DELETE", "/agent/ag"}});
  EXPECT_EQ(del.status, 0) << del.out;
}

TEST(ReportCommands, LookUpTheJobsVersionFirst) {
  ScratchDir dir;
  // Shared by the three runs below that expect a version: its v-7 must turn up in each report
  // request, though no flag or file mentions it.
  const Exchange job{"GET", "/job/J",
                     {},    std::nullopt,
                     200,   "<ImportJob><Name>J</Name><Version>v-7</Version></ImportJob>"};
  // The positional name always wins over --job-name.
  auto create = RunCommand(
      {"create-report", "J", "--job-name", "X", "--runtime-id", "3"},
      {job,
       {"POST",
        "/report",
        {},
        "<CreateReport><JobName>J</JobName><RuntimeId>3</RuntimeId><Version>v-7</Version>"
        "</CreateReport>"}});
  // The X given with --job-name appears in neither request: both the job path and the report body
  // use J.
  EXPECT_EQ(create.status, 0) << create.out;
  EXPECT_EQ(Member(create.envelope, "Data"), "{}");

  // The literal name "undefined" counts as unset and takes the file's name.
  auto from_file = RunCommand(
      {"create-report", "undefined", "-c",
       dir.Write("r.json", R"({"JobName":"J","RuntimeId":4})")},
      {job,
       {"POST", "/report", {},
        "<CreateReport><JobName>J</JobName><RuntimeId>4</RuntimeId><Version>v-7</Version>"
        "</CreateReport>"}});
  EXPECT_EQ(from_file.status, 0) << from_file.out;

  // The key in this file is `runtimeId`, spelled like the query parameter, whereas the file for
  // create-report uses `RuntimeId`. The id and version travel in the query here, not in an XML
  // body.
  auto get = RunCommand(
      {"get-report", "J", "-c", dir.Write("g.json", R"({"runtimeId":3})")},
      {job,
       {"GET",
        "/report",
        {{"runtimeId", "3"}, {"version", "v-7"}},
        std::nullopt,
        200,
        "<GetReportResponse><Status>done</Status><TotalCount>4</TotalCount></GetReportResponse>"}});
  EXPECT_EQ(get.status, 0) << get.out;
  // The count comes out as a JSON number, without quotes.
  EXPECT_EQ(Member(get.envelope, "Data"), R"({"Status":"done","TotalCount":4})");

  // A job without a version is reported on without one.
  auto no_version =
      RunCommand({"get-report", "J", "--runtime-id", "0"},
                 {{"GET", "/job/J", {}, std::nullopt, 200, "<ImportJob><Name>J</Name></ImportJob>"},
                  {"GET",
                   "/report",
                   {{"runtimeId", "0"}},
                   std::nullopt,
                   200,
                   "<GetReportResponse></GetReportResponse>"}});
  // Two edge cases in one request: a runtime id of 0 is sent as "0" and not taken for unset, and
  // the version key is left out altogether instead of being sent empty.
  EXPECT_EQ(no_version.status, 0) << no_version.out;

  // When the job cannot be read, no report request follows, and the service's own error code is
  // passed through to the envelope.
  auto missing = RunCommand(
      {"get-report", "J", "--runtime-id", "1"},
      {{"GET", "/job/J", {}, std::nullopt, 404, "<Error><Code>NoSuchImportJob</Code></Error>"}});
  EXPECT_EQ(Member(missing.envelope, "ErrorCode"), "NoSuchImportJob");
}

}  // namespace
}  // namespace xfr::commands
