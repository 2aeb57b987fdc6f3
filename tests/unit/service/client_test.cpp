// Every operation once through Execute and Convert against a recorded fake
// service: what is sent (method, path, query, body) and what is read back.
#include "gateway/gateway.h"
#include "service/client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "codec/json.h"
#include "core/error.h"
#include "support/fixtures.h"
#include "support/value_path.h"

namespace xfr::service {
namespace {

using codec::Value;
using pipeline::StringMap;

// "" for the operations that answer without a body.
std::string Answer(const std::string& action) {
  // The action doubles as the fixture's file name, so GetJob is answered from answers/GetJob.xml
  // and a row's action has to be spelled like its file.
  return xfr::testing::Fixture("answers/" + action + ".xml");
}

// Answers every request with the recorded answer of the action under test.
struct RecordedService : pipeline::Transport {
  // Has to be set before the first call, since DoRequest builds both the body and the request id
  // from it.
  std::string action;
  // Copies of the requests in the order they came, so a test can compare them after the call and
  // can also prove that none was sent.
  std::vector<pipeline::Request> sent;
  // The request plays no part in choosing the answer: a wrong method or path would still get the
  // right body back. That is why the tests compare the recorded request separately from the
  // response.
  pipeline::Response DoRequest(const pipeline::Request& r, const pipeline::RuntimeObject&) override {
    sent.push_back(r);
    pipeline::Response res;
    res.StatusCode = 200;
    res.StatusMessage = "200 OK";
    // Derived from the action so that a header can be followed back to the caller: the GetAddress
    // row expects req-GetAddress under headers in its response record.
    res.Headers["x-qbk-request-id"] = "req-" + action;
    res.Body = Answer(action);
    return res;
  }
};

using xfr::testing::Member;

// One row of the table: the call to make, the request it must produce and the values its response
// must hold. The call returns a generic Value because the operations have different response
// types, which could not share one function type otherwise.
struct OpCase {
  std::string action;
  std::function<Value(Client&)> call;  // the response record as a value
  std::string method, path;
  // Compared as a whole, so an extra parameter fails as much as a missing one. A bare flag such as
  // verify is a key with an empty value.
  StringMap query;
  // nullopt means the request carries no body at all, which is not equal to an empty string.
  std::optional<std::string> body;
  // Paths are dotted and a number indexes a list from zero, so ImportAddress.1.Name is the name of
  // the second address. Values are compared as text, numbers and booleans included.
  std::vector<std::pair<std::string, std::string>> read;  // path in the response -> value
};

template <class R>
Value V(const R& r) {
  return codec::ToValue(r);
}

TEST(ServiceClient, EveryOperationSendsAndReadsItsRecords) {
  // Shows up in the host header as the prefix before the endpoint, not in any path.
  const std::string u = "1234";
  CreateAddressRequest create_address;
  // The body record is an optional and must be emplaced before a field is set through it. Fields
  // left unset do not appear in the expected XML.
  create_address.ImportAddress.emplace();
  create_address.ImportAddress->Name = "src-1";
  // The ampersand checks escaping: the body sent must hold a&amp;b.
  create_address.ImportAddress->Tags = "a&b";
  UpdateAddressRequest update_address;
  update_address.ImportAddress.emplace();
  update_address.ImportAddress->AgentList = "ag1,ag3";
  CreateAgentRequest create_agent;
  create_agent.ImportAgent.emplace();
  create_agent.ImportAgent->Name = "ag1";
  create_agent.ImportAgent->TunnelId = "t-1";
  CreateTunnelRequest create_tunnel;
  create_tunnel.ImportTunnel.emplace();
  // A nested record is an optional of its own and needs its own emplace before MaxBandwidth can be
  // set.
  create_tunnel.ImportTunnel->TunnelQos.emplace();
  create_tunnel.ImportTunnel->TunnelQos->MaxBandwidth = 1073741824;
  UpdateTunnelRequest update_tunnel;
  update_tunnel.ImportTunnel.emplace();
  update_tunnel.ImportTunnel->Tags = "k:v";
  CreateJobRequest create_job;
  create_job.ImportJob.emplace();
  // Name is set before CreateReport here, yet the expected body has CreateReport first: element
  // order does not follow the order of assignment.
  create_job.ImportJob->Name = "job 1";
  create_job.ImportJob->CreateReport = true;
  UpdateJobRequest update_job;
  update_job.ImportJob.emplace();
  update_job.ImportJob->Status = "IMPORT_JOB_LAUNCHING";
  CreateReportRequest create_report;
  create_report.CreateReport.emplace();
  create_report.CreateReport->JobName = "job 1";
  create_report.CreateReport->RuntimeId = 3;

  // For operations whose answer has no body record to look into.
  const std::vector<std::pair<std::string, std::string>> status_only = {
      {"statusCode", "200"}};
  // The lambdas hold the request records above by reference, so those must outlive the table.
  // Several rows pin down unset against empty or zero: ListTunnel sets nothing and sends no query,
  // while ListJobHistory sends an empty marker and GetJobResult sends runtimeId 0.
  // TotalObjectCount is 9007199254740993, which is 2^53 + 1; a detour through a double would round
  // it to 9007199254740992 and fail the row.
  OpCase cases[] = {
      {"CreateAddress", [&](Client& c) { return V(c.CreateAddress(u, create_address)); }, "POST",
       "/address", {},
       "<ImportAddress><Name>src-1</Name><Tags>a&amp;b</Tags></ImportAddress>", status_only},
      {"GetAddress", [&](Client& c) { return V(c.GetAddress(u, "src-1")); }, "GET",
       "/address/src-1", {}, std::nullopt,
       {{"body.ImportAddress.Name", "src-1"},
        {"body.ImportAddress.AddressDetail.AgentList", "ag1,ag2"},
        {"headers.x-qbk-request-id", "req-GetAddress"}}},
      {"UpdateAddress", [&](Client& c) { return V(c.UpdateAddress(u, "src-1", update_address)); },
       "PUT", "/address/src-1", {}, "<ImportAddress><AgentList>ag1,ag3</AgentList></ImportAddress>",
       status_only},
      {"DeleteAddress", [&](Client& c) { return V(c.DeleteAddress(u, "src-1")); }, "DELETE",
       "/address/src-1", {}, std::nullopt, status_only},
      {"VerifyAddress", [&](Client& c) { return V(c.VerifyAddress(u, "a1")); }, "GET",
       "/address/a1", {{"verify", ""}}, std::nullopt,
       {{"body.VerifyAddressResponse.Status", "available"}}},
      {"ListAddress",
       [&](Client& c) { return V(c.ListAddress(u, {.Count = 2, .Marker = "m"})); }, "GET",
       "/addresslist", {{"count", "2"}, {"marker", "m"}}, std::nullopt,
       {{"body.ImportAddressList.ImportAddress.1.Name", "b"},
        {"body.ImportAddressList.Truncated", "true"}}},
      {"CreateAgent", [&](Client& c) { return V(c.CreateAgent(u, create_agent)); }, "POST",
       "/agent", {}, "<ImportAgent><Name>ag1</Name><TunnelId>t-1</TunnelId></ImportAgent>",
       status_only},
      {"GetAgent", [&](Client& c) { return V(c.GetAgent(u, "ag1")); }, "GET", "/agent/ag1",
       {}, std::nullopt, {{"body.ImportAgent.TunnelId", "t-1"}}},
      {"GetAgentStatus", [&](Client& c) { return V(c.GetAgentStatus(u, "ag1")); }, "GET",
       "/agent/ag1", {{"status", ""}}, std::nullopt,
       {{"body.ImportAgentStatus.AgentIP", "10.0.0.5"}}},
      {"DeleteAgent", [&](Client& c) { return V(c.DeleteAgent(u, "ag1")); }, "DELETE",
       "/agent/ag1", {}, std::nullopt, status_only},
      {"ListAgent", [&](Client& c) { return V(c.ListAgent(u, {.Count = 1})); }, "GET",
       "/agentlist", {{"count", "1"}}, std::nullopt,
       {{"body.ImportAgentList.ImportAgent.0.Name", "ag1"}}},
      {"CreateTunnel", [&](Client& c) { return V(c.CreateTunnel(u, create_tunnel)); }, "POST",
       "/tunnel", {},
       "<ImportTunnel><TunnelQos><MaxBandwidth>1073741824</MaxBandwidth></TunnelQos></ImportTunnel>",
       status_only},
      {"GetTunnel", [&](Client& c) { return V(c.GetTunnel(u, "t-1")); }, "GET", "/tunnel/t-1", {},
       std::nullopt,
       {{"body.ImportTunnel.TunnelQos.MaxBandwidth", "1073741824"},
        {"body.ImportTunnel.TunnelQos.MaxQps", "100"}}},
      {"UpdateTunnel", [&](Client& c) { return V(c.UpdateTunnel(u, "t-1", update_tunnel)); },
       "PUT", "/tunnel/t-1", {}, "<ImportTunnel><Tags>k:v</Tags></ImportTunnel>", status_only},
      {"DeleteTunnel", [&](Client& c) { return V(c.DeleteTunnel(u, "t-1")); }, "DELETE",
       "/tunnel/t-1", {}, std::nullopt, status_only},
      {"ListTunnel", [&](Client& c) { return V(c.ListTunnel(u, {})); }, "GET", "/tunnellist", {},
       std::nullopt, {{"body.ImportTunnelList.ImportTunnel.1.TunnelId", "t-2"}}},
      {"CreateJob", [&](Client& c) { return V(c.CreateJob(u, create_job)); }, "POST", "/job", {},
       "<ImportJob><CreateReport>true</CreateReport><Name>job 1</Name></ImportJob>", status_only},
      {"GetJob", [&](Client& c) { return V(c.GetJob(u, "job 1", {.ByVersion = "byVersion"})); },
       "GET", "/job/job 1", {{"byVersion", "byVersion"}}, std::nullopt,
       {{"body.ImportJob.Name", "job 1"}, {"body.ImportJob.CreateReport", "true"}}},
      {"UpdateJob", [&](Client& c) { return V(c.UpdateJob(u, "j1", update_job)); }, "PUT",
       "/job/j1", {}, "<ImportJob><Status>IMPORT_JOB_LAUNCHING</Status></ImportJob>", status_only},
      {"DeleteJob", [&](Client& c) { return V(c.DeleteJob(u, "j1", {.ForceDelete = true})); },
       "DELETE", "/job/j1", {{"forceDelete", "true"}}, std::nullopt, status_only},
      {"ListJob", [&](Client& c) { return V(c.ListJob(u, {.Count = 5})); }, "GET", "/joblist",
       {{"count", "5"}}, std::nullopt, {{"body.ImportJobList.NextMarker", "j1"}}},
      {"GetJobResult", [&](Client& c) { return V(c.GetJobResult(u, "j1", {.RuntimeId = 0})); },
       "GET", "/job/j1", {{"jobResult", ""}, {"runtimeId", "0"}}, std::nullopt,
       {{"body.ImportJobResult.TotalObjectCount", "9007199254740993"},
        {"body.ImportJobResult.ReadyRetry", "Ready"}}},
      {"ListJobHistory",
       [&](Client& c) { return V(c.ListJobHistory(u, "j1", {.Marker = "", .RuntimeId = 3})); },
       "GET", "/jobhistory/j1", {{"marker", ""}, {"runtimeId", "3"}}, std::nullopt,
       {{"body.JobHistoryList.JobHistory.0.RuntimeId", "3"}}},
      {"CreateReport", [&](Client& c) { return V(c.CreateReport(u, create_report)); }, "POST",
       "/report", {},
       "<CreateReport><JobName>job 1</JobName><RuntimeId>3</RuntimeId></CreateReport>",
       status_only},
      {"GetReport",
       [&](Client& c) { return V(c.GetReport(u, {.RuntimeId = 3, .Version = "v-7"})); }, "GET",
       "/report", {{"runtimeId", "3"}, {"version", "v-7"}}, std::nullopt,
       {{"body.GetReportResponse.FailedCount", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // A fresh service and client for each row, so that sent holds this row's request alone.
    RecordedService service;
    service.action = c.action;
    Client client;
    pipeline::Config config{.AccessKeyId = "AK", .AccessKeySecret = "SK",
                            .Endpoint = "cn-x.xfr.kestrelcloudapi.com", .Protocol = "https"};
    client.Init(&config, std::make_shared<gateway::Gateway>());
    // Requests go to the fake instead of the network, so the https endpoint is never contacted.
    // The client is handed a plain pointer, and service lives until the end of the iteration.
    client.SetTransport(&service);
    Value response = c.call(client);
    // Fatal on purpose, as sent[0] below would be out of range on an empty vector. Exactly one
    // also rules out a repeated send.
    ASSERT_EQ(service.sent.size(), 1u);
    const auto& sent = service.sent[0];
    EXPECT_EQ(sent.Method, c.method);
    EXPECT_EQ(sent.Protocol, "https");
    // The path is compared before any percent-encoding: GetJob on "job 1" expects /job/job 1 with
    // the space in it.
    EXPECT_EQ(sent.Pathname, c.path);
    EXPECT_EQ(sent.Query, c.query);
    EXPECT_EQ(sent.Body, c.body);
    // The host is the user id, a dot and the endpoint. A missing header makes at() throw, which
    // fails the test as well.
    EXPECT_EQ(sent.Headers.at("host"), "1234.cn-x.xfr.kestrelcloudapi.com");
    EXPECT_EQ(Member(response, "statusCode"), "200");
    for (const auto& [path, value] : c.read) EXPECT_EQ(Member(response, path), value) << path;
  }
}

TEST(ServiceClient, PathParametersCannotRedirectTheRequest) {
  RecordedService service;
  service.action = "GetJob";
  Client client;
  pipeline::Config config{.AccessKeyId = "AK", .AccessKeySecret = "SK", .Endpoint = "127.0.0.1:1"};
  client.Init(&config, std::make_shared<gateway::Gateway>());
  client.SetTransport(&service);
  // Names that would change the target if pasted into the path: a slash adds a segment, ? starts a
  // query, # starts a fragment, dot segments climb or vanish, and an empty name leaves just the
  // collection path.
  for (std::string name : {"a/b", "x?verify", "x#y", ".", "..", "../agent/a1", ""}) {
    try {
      client.GetJob("1", name, {});
      // Not fatal, so the remaining names are still tried after one gets through.
      ADD_FAILURE() << "sent " << name;
    } catch (const InvalidRequestTarget& e) {
      // The message must quote the name exactly as given, for instance invalid job name "a/b".
      EXPECT_NE(e.Text().find("invalid job name \"" + name + "\""), std::string::npos);
    }
  }
  // The same refusal for other kinds of resource and other methods; the update is refused for its
  // name even though its record is empty.
  EXPECT_THROW(client.DeleteAgent("1", "a/b"), InvalidRequestTarget);
  EXPECT_THROW(client.UpdateTunnel("1", "..", {}), InvalidRequestTarget);
  EXPECT_THROW(client.VerifyAddress("1", "a?b"), InvalidRequestTarget);
  EXPECT_THROW(client.GetAgent("1", std::nullopt), InvalidRequestTarget);  // would be "/agent/"
  // Shows that the refusals came before the transport was reached. It has to stand ahead of the
  // next loop, which does send.
  EXPECT_TRUE(service.sent.empty());
  // The other side of the rule: a space, a percent sign, UTF-8 letters and leading dots are
  // accepted, since "..a" is an ordinary segment and not the parent one.
  for (std::string name : {"a b", "..a", "100%", "\xC3\xA9t\xC3\xA9"}) {
    client.GetJob("1", name, {});
    // back() is the request just made, as sent keeps growing through the loop. The name arrives
    // unchanged, so "100%" is still "100%" at this point.
    EXPECT_EQ(service.sent.back().Pathname, "/job/" + name);
  }
}

TEST(ServiceClient, FailuresReachTheCaller) {
  // Answers any request with a 404 and an XML error body, which the client has to turn into an
  // exception.
  struct Failing : pipeline::Transport {
    pipeline::Response DoRequest(const pipeline::Request&, const pipeline::RuntimeObject&) override {
      pipeline::Response res;
      res.StatusCode = 404;
      res.Body = "<Error><Code>NoSuchTunnel</Code><Message>gone</Message></Error>";
      return res;
    }
  } failing;
  Client client;
  pipeline::Config config{.AccessKeyId = "AK", .AccessKeySecret = "SK", .Endpoint = "127.0.0.1:1"};
  client.Init(&config, std::make_shared<gateway::Gateway>());
  client.SetTransport(&failing);
  try {
    client.GetTunnel("1", "t-9");
    // Without this the test would pass when GetTunnel returned normally, because the checks sit in
    // the handler.
    FAIL() << "no failure";
  } catch (const pipeline::SDKError& e) {
    // Code matches the Code element of the error body, while StatusCode matches the HTTP status,
    // so both parts of the answer must reach the exception.
    EXPECT_EQ(e.Code, "NoSuchTunnel");
    EXPECT_EQ(e.StatusCode, 404);
  }
}

}  // namespace
}  // namespace xfr::service
