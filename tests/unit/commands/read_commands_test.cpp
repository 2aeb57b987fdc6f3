// The single-call read commands through the real parser against a loopback
// fake service that checks every request's signature the way the service does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/root.h"
#include "codec/json.h"
#include "gateway/signer.h"
#include "core/percent_encoding.h"
#include "support/clean_proxy_env.h"
#include "support/fixtures.h"
#include "support/loopback.h"
#include "support/value_path.h"
#include "support/fake_context.h"

namespace xfr::commands {
namespace {

using testing::Member;
using testing::MiniHttpServer;
using testing::RawRequest;
using testing::Reply;

// The fake service: verifies the signature, then answers by method and path.
Reply Serve(const RawRequest& r) {
  // The signature below is computed over the decoded path and query, so the raw target is taken
  // apart and decoded first. A piece that can't be decoded becomes an empty string, so the request
  // then fails the signature check or finds no route.
  std::string target = r.target;
  // Without a '?' find returns npos, and substr then keeps the whole target as the path.
  std::string raw_path = target.substr(0, target.find('?'));
  std::string path = PercentDecode(raw_path, false).value_or("");
  gateway::StringMap query;
  if (auto q = target.find('?'); q != std::string::npos) {
    std::stringstream ss(target.substr(q + 1));
    std::string pair;
    while (std::getline(ss, pair, '&')) {
      auto eq = pair.find('=');
      // A parameter without '=' is stored with an empty value, so "verify" and "verify=" give the
      // same entry. For "byVersion=byVersion" the split at the first '=' yields name and value; a
      // repeated name keeps its last value.
      query[PercentDecode(pair.substr(0, eq), true).value_or("")] =
          eq == std::string::npos ? "" : PercentDecode(pair.substr(eq + 1), true).value_or("");
    }
  }
  gateway::StringMap headers;
  // Header names are folded to lower case so that the date lookup below works however the client
  // spelled them. The cast to unsigned char is needed because std::tolower is undefined for
  // negative values.
  for (const auto& [name, value] : r.headers) {
    std::string lower = name;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    headers[lower] = value;
  }
  // The first eight characters of the date header are used twice: as the signing date and inside
  // the Credential scope checked below. A request without the header gets an empty date here.
  std::string date = headers["x-qbk-date"].value_or("").substr(0, 8);
  std::string expected = gateway::GetSignatureV4("", path, r.method, query, headers, date,
                                                 "cn-hangzhou", "SK");
  // The 10 is the length of "Signature=", so the comparison takes everything after it to the end
  // of the header. The signature therefore has to be the last part of Authorization. The key id
  // and secret must match the "AK" and "SK" that Run passes.
  std::string auth = r.Header("Authorization");
  if (auth.find("Credential=AK/" + date + "/cn-hangzhou/") == std::string::npos ||
      auth.substr(auth.find("Signature=") + 10) != expected) {
    return MiniHttpServer::Answer(
        403, "Forbidden",
        "<Error><Code>SignatureDoesNotMatch</Code><RequestId>RS</RequestId></Error>");
  }
  // The canned failures come after the signature check, so a test that sees one of them also shows
  // that its request was signed correctly. The paths are compared decoded: "/job/bad gateway"
  // travels with its space escaped.
  if (path == "/job/missing") {
    return MiniHttpServer::Answer(
        404, "Not Found",
        "<?xml version=\"1.0\"?><Error><Code>NoSuchJob</Code><Message>job missing</Message>"
        "<RequestId>R404</RequestId></Error>");
  }
  // This answer has no XML to take a code from, and its request id is in the header alone. The
  // failure test expects the HTTP status to stand in as the code, "502", and the id to be R502.
  if (path == "/job/bad gateway") {
    return MiniHttpServer::Answer(502, "Bad Gateway", "<html><body>upstream down</body></html>",
                                  {"X-Qbk-Request-Id: R502"});
  }
  // The XML is well formed and the status is 200, but the number is not a number. The command has
  // to report this as its own error, GetTunnelErr, instead of printing a record.
  if (path == "/tunnel/garbled") {
    return MiniHttpServer::Answer(200, "OK",
                                  "<ImportTunnel><TunnelQos><MaxQps>many</MaxQps></TunnelQos>"
                                  "</ImportTunnel>");
  }
  // Maps a decoded path to the name of the fixture under answers/ that is sent back for it.
  static const std::map<std::string, std::string> routes = {
      {"/job/job 1", "GetJob"},          {"/address/src-1", "GetAddress"},
      {"/address/a1", "VerifyAddress"},  {"/agent/ag1", "GetAgentStatus"},
      {"/tunnel/t-1", "GetTunnel"},
  };
  auto it = routes.find(path);
  if (r.method != "GET" || it == routes.end()) return MiniHttpServer::Answer(404, "Not Found", "");
  return MiniHttpServer::Answer(200, "OK", testing::Fixture("answers/" + it->second + ".xml"),
                                {"X-Qbk-Request-Id: R200", "Content-Type: application/xml"});
}

class ReadCommands : public ::testing::Test {
 protected:
  struct Outcome {
    int status;
    codec::Value envelope;
    std::string out;
  };
  // The connection flags come first and the case's own arguments after them. The failure cases
  // rely on a later flag replacing an earlier one: a trailing "-i" with an empty value must win
  // over "AK".
  Outcome Run(std::vector<std::string> args, const std::string& endpoint) {
    xfr::testing::FakeContext fake;
    // HOME points at the scratch directory, so the run doesn't depend on the home of whoever runs
    // the tests.
    fake.env["HOME"] = home_.Path();
    std::vector<std::string> full = {"-e", endpoint, "-u", "1234", "-i", "AK", "-k", "SK"};
    full.insert(full.end(), args.begin(), args.end());
    int status = cli::Main(commands::Registry(), full, fake.ctx);
    return {status, codec::ParseJson(fake.out.str()), fake.out.str()};
  }
  xfr::testing::ScratchDir home_;
  MiniHttpServer service_{Serve};
  // Built from service_.host(), so it must stay declared after service_: members are initialised
  // in the order of their declaration.
  std::string endpoint_ = "http://" + service_.host();
};

TEST_F(ReadCommands, PrintTheServiceRecord) {
  struct Case {
    std::vector<std::string> args;
    std::string target;  // as it reached the service
    std::string member, value;
  } cases[] = {
      {{"get-job", "job 1", "--by-version"}, "/job/job%201?byVersion=byVersion", "Data.Name",
       "job 1"},
      {{"get-job", "job 1"}, "/job/job%201", "Data.Status", "IMPORT_JOB_DOING"},
      {{"get-address", "src-1"}, "/address/src-1", "Data.AddressDetail.AgentList", "ag1,ag2"},
      {{"verify-address", "a1"}, "/address/a1?verify=", "Data.Status", "available"},
      {{"get-agent-status", "ag1"}, "/agent/ag1?status=", "Data.AgentIP", "10.0.0.5"},
      {{"get-tunnel", "t-1"}, "/tunnel/t-1", "Data.TunnelQos.MaxBandwidth", "1073741824"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Outcome o = Run(c.args, endpoint_);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(Member(o.envelope, "Code"), "success");
    EXPECT_EQ(Member(o.envelope, "StatusCode"), "200");
    EXPECT_EQ(Member(o.envelope, c.member), c.value);
    // Checks the target as it was sent, before decoding. This pins the escaping, "job 1" as
    // "job%201", and the marker parameters such as "verify=" that tell two commands on one path
    // apart.
    EXPECT_EQ(service_.requests().back().target, c.target);
  }
}

TEST_F(ReadCommands, FailuresCarryTheServicesCodeStatusAndRequestId) {
  // A port with no server behind it, so the connection itself fails and the command has to report
  // its own code with the GET it attempted.
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::FreePort());
  const std::string service_host = "https://cn-x.xfr.kestrelcloudapi.com";
  struct Case {
    std::vector<std::string> args;
    std::string endpoint;
    std::string code, status, request_id, message_part;
    // False both for input refused before sending and for the dead port; in either case the fake
    // service's request count must not grow.
    bool reaches_service;
  } cases[] = {
      {{"get-job", "missing"}, endpoint_, "NoSuchJob", "404", "R404", "job missing", true},
      {{"get-job", "bad gateway"}, endpoint_, "502", "502", "R502", "upstream down", true},
      {{"get-tunnel", "garbled"}, endpoint_, "GetTunnelErr", "400", "", "malformed answer", true},
      {{"get-job", "../address/a1"}, endpoint_, "InvalidArgument", "400", "",
       "invalid job name '../address/a1'", false},
      {{"get-agent-status", "ag1?x"}, endpoint_, "InvalidArgument", "400", "",
       "invalid agent name 'ag1?x'", false},
      {{"get-tunnel", "t-1", "-u", "evil.example#"}, service_host, "InvalidArgument", "400", "",
       "invalid user id 'evil.example#'", false},
      {{"get-address", "src-1"}, dead, "GetAddressErr", "400", "", "GET http://127.0.0.1:", false},
      {{"get-job", "x", "-i", ""}, endpoint_, "EmptyAccessId", "400", "", "accessId is empty",
       false},
      // Names and endpoints that look like a service error steer nothing.
      {{"get-job", "Code: X?"}, endpoint_, "InvalidArgument", "400", "",
       "invalid job name 'Code: X?'", false},
      {{"get-job", "j"}, dead + "/StatusCode: 999", "InvalidDomain", "400", "", "StatusCode: 999",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    // The service lives through the whole loop and its request list keeps growing, so each case
    // compares with the count taken just before its run.
    size_t before = service_.requests().size();
    Outcome o = Run(c.args, c.endpoint);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(Member(o.envelope, "Code"), "fail");
    EXPECT_EQ(Member(o.envelope, "ErrorCode"), c.code) << o.out;
    EXPECT_EQ(Member(o.envelope, "StatusCode"), c.status) << o.out;
    EXPECT_EQ(Member(o.envelope, "RequestId"), c.request_id) << o.out;
    EXPECT_NE(Member(o.envelope, "ErrorMsg").find(c.message_part), std::string::npos) << o.out;
    // The secret key is passed on every command line here and must not show up in the printed
    // output, whatever the failure.
    EXPECT_EQ(o.out.find("SK"), std::string::npos);
    EXPECT_EQ(service_.requests().size(), before + (c.reaches_service ? 1 : 0));
  }
}

}  // namespace
}  // namespace xfr::commands
