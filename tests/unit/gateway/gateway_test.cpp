// The gateway on a fake transport: what a prepared request looks like on the
// wire, and how answers become results or failures.
#include "gateway/gateway.h"

#include <gtest/gtest.h>

#include <chrono>

#include "codec/convert.h"
#include "codec/json.h"
#include "core/error.h"
#include "gateway/endpoints.h"
#include "gateway/signer.h"
#include "pipeline/sdk_error.h"
#include "pipeline/transport_curl.h"
#include "service/answer.h"
#include "service/client.h"
#include "support/failure_of.h"
#include "support/loopback.h"

namespace xfr::gateway {
namespace {

using codec::Value;
using pipeline::StringMap;

// The clock given to each Gateway here: 2025-06-03 08:09:10 UTC, a Tuesday. The expected dates,
// credential scopes and signatures depend on it, so changing it means changing them too.
std::chrono::system_clock::time_point FixedNow() {
  using namespace std::chrono;
  return sys_days{year{2025} / June / 3} + hours{8} + minutes{9} + seconds{10};
}

// Records each request and answers 200 without a network. A test looks at the recorded request
// after the typed call has read the canned answer without failing.
struct FakeTransport : pipeline::Transport {
  std::vector<pipeline::Request> sent;
  pipeline::Response DoRequest(const pipeline::Request& r, const pipeline::RuntimeObject&) override {
    sent.push_back(r);
    pipeline::Response res;
    // The smallest answer the operation reads: only the request matters here.
    res.StatusCode = 200;
    // A marker counts whether it stands in the query or in the path. The path is searched as plain
    // text, so a resource name containing "status", say, would also pick that answer.
    const auto has = [&](const std::string& part) {
      return r.Query.contains(part) || r.Pathname.find(part) != std::string::npos;
    };
    // The first match wins and a job is the fallback. The root element has to suit the operation,
    // because a read whose answer has another root fails before the test can look at the request.
    res.Body = has("verify")     ? "<VerifyAddressResponse/>"
               : has("status")   ? "<ImportAgentStatus/>"
               : has("jobResult") ? "<ImportJobResult/>"
               : has("/tunnel/") ? "<ImportTunnel/>"
                                 : "<ImportJob/>";
    return res;
  }
};

// A client wired to the fake transport and the fixed clock. The client is given the address of the
// transport member, so a Harness should stay where it was built: a copy's client could still point
// at the first one's transport.
struct Harness {
  FakeTransport transport;
  service::Client client;
  explicit Harness(pipeline::Config config) {
    // Fills in only what the test left out, so a case can set its own credentials or protocol.
    if (!config.AccessKeyId) config.AccessKeyId = "AK";
    if (!config.AccessKeySecret) config.AccessKeySecret = "SK";
    if (!config.Protocol) config.Protocol = "https";
    client.Init(&config, std::make_shared<Gateway>(FixedNow));
    client.SetTransport(&transport);
  }
  // Needs at least one request sent; back() on an empty vector is undefined.
  const pipeline::Request& Last() const { return transport.sent.back(); }
  // A header name that is missing from the map throws from at(), while one that is present without
  // a value reads as "<absent>".
  std::string Header(const char* name) const { return Last().Headers.at(name).value_or("<absent>"); }
};

using testing::FailureOf;

// The user id becomes the first label of a service host, while an IP address with a port stays as
// it is. An explicit region wins over the one in the endpoint, and cn-hangzhou is the fallback.
TEST(GatewayRequest, HostAndRegion) {
  const std::string pub = "cn-beijing" + std::string(ServiceEndpointSuffix);
  const std::string internal = "cn-sz" + std::string(ServiceInternalEndpointSuffix);
  struct Case {
    std::string endpoint;
    // Absent and empty differ for the user id: without one the host is the bare endpoint, whereas
    // an empty one still puts a dot in front. A missing region leaves it to be read from the
    // endpoint.
    std::optional<std::string> region, userid;
    std::string host, scope_region;
  } cases[] = {
      {pub, std::nullopt, "12345", "12345." + pub, "cn-beijing"},
      {pub, "eu-1", "12345", "12345." + pub, "eu-1"},
      {pub, std::nullopt, "", "." + pub, "cn-beijing"},
      {pub, std::nullopt, std::nullopt, pub, "cn-beijing"},
      {internal, std::nullopt, "777", "777." + internal, "cn-sz"},
      {"127.0.0.1:8443", std::nullopt, "12345", "127.0.0.1:8443", "cn-hangzhou"},
      {"cn-beijing.xfr.kestrelcloudapi.com:443", std::nullopt, "1",
       "1.cn-beijing.xfr.kestrelcloudapi.com:443", "cn-hangzhou"},
  };
  for (const auto& c : cases) {
    Harness h({.Endpoint = c.endpoint, .RegionId = c.region});
    h.client.GetTunnel(c.userid, "t1");
    EXPECT_EQ(h.Header("host"), c.host) << c.endpoint;
    // Ties the fixed date and the region together in the credential scope. For the first case it
    // reads AK/20250603/cn-beijing/qbk/corvid_v4_request.
    EXPECT_NE(h.Header("authorization").find("Credential=AK/20250603/" + c.scope_region +
                                             "/qbk/corvid_v4_request, Signature="),
              std::string::npos)
        << h.Header("authorization");
  }
}

// Calls the lookup directly with one endpoint for each form it knows. The "obs-" in front is
// dropped, so obs-ap-south-1 gives ap-south-1; an empty or unknown endpoint gives cn-hangzhou.
TEST(GatewayRequest, RegionFromEndpointPatterns) {
  struct Case {
    std::string endpoint, region;
  } cases[] = {
      {"", "cn-hangzhou"},
      {"obs-ap-south-1.kestrelcloudapi.com", "ap-south-1"},
      {"us-west" + std::string(StorageAccelerationInternalSuffix), "us-west"},
      {"eu-2" + std::string(StorageDataLakeSuffix), "eu-2"},
      {"cn-x" + std::string(ServiceInternalEndpointSuffix), "cn-x"},
      {"example.org", "cn-hangzhou"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetRegionIdFromEndpoint(c.endpoint), c.region) << c.endpoint;
}

TEST(GatewayRequest, UserIdThatIsNoHostLabelIsRefusedBeforeSending) {
  const std::string pub = "cn-beijing" + std::string(ServiceEndpointSuffix);
  // Each id holds a character that has no place in a single host label. In a URL '/' and '#' end
  // the host, ':' starts a port, '@' ends the user info and '.' starts another label.
  for (std::string userid : {"evil.example.com@", "a/b", "h:1", "x#", "a.b", "a b"}) {
    Harness h({.Endpoint = pub});
    std::string text = FailureOf([&] { h.client.GetJob(userid, "j", {}); });
    EXPECT_NE(text.find("invalid user id \"" + userid + "\""), std::string::npos) << text;
    // The failure alone would not show when it happened; the empty list proves that nothing
    // reached the transport.
    EXPECT_TRUE(h.transport.sent.empty());
  }
  Harness ok({.Endpoint = pub});
  // Letters of both cases, digits and a hyphen inside the label are accepted and keep their case.
  ok.client.GetJob("Ab-09", "j", {});
  EXPECT_EQ(ok.Header("host"), "Ab-09." + pub);
}

// Markers such as verify, status and jobResult must arrive as query entries with the path ending
// at the resource name, and ordinary parameters must survive beside them.
TEST(GatewayRequest, MarkersMoveFromPathToQuery) {
  Harness h({.Endpoint = "127.0.0.1:1"});
  h.client.VerifyAddress("1", "a1");
  EXPECT_EQ(h.Last().Pathname, "/address/a1");
  EXPECT_EQ(h.Last().Query, (StringMap{{"verify", ""}}));

  pipeline::RuntimeOptions rt;
  // The caller also supplies a value for the marker's own name. The request must carry "x" and not
  // the empty value the marker has otherwise.
  rt.ExtendsParameters = pipeline::ExtendsParameters{.Queries = StringMap{{"status", "x"}}};
  h.client.GetAgentStatusWithOptions("1", "ag", {}, rt);
  EXPECT_EQ(h.Last().Pathname, "/agent/ag");
  EXPECT_EQ(h.Last().Query, (StringMap{{"status", "x"}}));

  h.client.GetJobResult("1", "j", {.RuntimeId = 3});
  // The marker and the typed field share one query, and the number 3 travels as the text "3".
  EXPECT_EQ(h.Last().Query, (StringMap{{"jobResult", ""}, {"runtimeId", "3"}}));
}

TEST(GatewayRequest, BodyHeadersAndSignatureCoverWhatIsSent) {
  Harness h({.Endpoint = "127.0.0.1:1", .RegionId = "r1"});
  // An empty request still makes a POST with an empty body, so the digest below is the base64 form
  // of the MD5 of no bytes.
  h.client.CreateAddress("1", {});
  const auto& sent = h.Last();
  EXPECT_EQ(sent.Method, "POST");
  EXPECT_EQ(sent.Body, "");
  EXPECT_EQ(h.Header("content-type"), "application/xml");
  EXPECT_EQ(h.Header("content-md5"), "1B2M2Y8AsgTpgAmY7PhCfg==");
  EXPECT_EQ(h.Header("date"), "Tue, 03 Jun 2025 08:09:10 GMT");
  EXPECT_EQ(h.Header("x-qbk-date"), "20250603T080910Z");
  EXPECT_EQ(h.Header("x-qbk-content-sha256"), "UNSIGNED-PAYLOAD");
  EXPECT_TRUE(h.Header("user-agent").starts_with(pipeline::DefaultUserAgent()));
  // Without a token in the configuration the header must be missing altogether, not just empty.
  EXPECT_EQ(sent.Headers.count("x-qbk-security-token"), 0u);

  // Recompute the signature from what travels; the verifier's view.
  std::string auth = h.Header("authorization");
  // Uses the path, query and headers as recorded by the transport. If the gateway changed one of
  // the signed parts after signing, this value would no longer match the header.
  std::string expected = GetSignatureV4("", sent.Pathname, *sent.Method, sent.Query, sent.Headers,
                                        "20250603", "r1", "SK");
  // "Signature=" is 10 characters long, so the rest of the header from there on is the signature.
  EXPECT_EQ(auth.substr(auth.find("Signature=") + 10), expected);
  // The signed headers come sorted by name, one to a line, with a newline after the last as well.
  // Host, date and user-agent travel too but are not part of this text.
  EXPECT_EQ(BuildCanonicalizedHeadersV4(sent.Headers),
            "content-md5:1B2M2Y8AsgTpgAmY7PhCfg==\ncontent-type:application/xml\n"
            "x-qbk-content-sha256:UNSIGNED-PAYLOAD\nx-qbk-date:20250603T080910Z\n");

  service::CreateTunnelRequest tunnel;
  // The nested records are optional and have to be created before a field in them can be set.
  tunnel.ImportTunnel.emplace();
  tunnel.ImportTunnel->TunnelQos.emplace();
  tunnel.ImportTunnel->TunnelQos->MaxQps = 5;
  h.client.CreateTunnel("1", tunnel);
  // Only the field that was set shows up: unset ones leave no element behind, not even an empty
  // one.
  EXPECT_EQ(h.Last().Body, "<ImportTunnel><TunnelQos><MaxQps>5</MaxQps></TunnelQos></ImportTunnel>");
}

TEST(GatewayRequest, CallerHeadersWinAndTokenTravels) {
  Harness h({.SecurityToken = "TOK", .Endpoint = "127.0.0.1:1"});
  // Both names are ones the gateway fills in by itself, so this shows that it leaves a value from
  // the caller alone.
  h.client.GetJobWithOptions("1", "j", {}, {{"date", "caller-date"}, {"user-agent", "mine"}}, {});
  EXPECT_EQ(h.Header("date"), "caller-date");
  EXPECT_EQ(h.Header("user-agent"), "mine");
  EXPECT_EQ(h.Header("x-qbk-security-token"), "TOK");
  // The token has to be among the signed headers and not merely sent along.
  EXPECT_NE(BuildCanonicalizedHeadersV4(h.Last().Headers).find("x-qbk-security-token:TOK\n"),
            std::string::npos);
}

TEST(GatewayRequest, BodyThatIsNoDictionaryFails) {
  // Calls the interceptor directly, because the typed client calls build their bodies from records
  // and would not give a bare string.
  Gateway g(FixedNow);
  pipeline::InterceptorContext ctx;
  ctx.Request.Body = Value("text");
  ctx.Request.ReqBodyType = "xml";
  pipeline::AttributeMap attrs;
  EXPECT_EQ(FailureOf([&] { g.ModifyRequest(ctx, attrs); }),
            "\"text\" is not a dictionary of strings to values");
}

// One answer as the transport would deliver it, with the outcome expected of it. An empty failure
// list means that the answer must be accepted.
struct AnswerCase {
  const char* what;
  int status;
  // No value stands for an answer without a body, as opposed to one with an empty body.
  std::optional<std::string> body;
  std::map<std::string, std::string> headers;
  std::string action;
  // Either the failure text pieces, or the JSON of the body that the typed
  // call reads (GetJob's; "" for DeleteJob, which reads none).
  std::vector<std::string> failure;
  // Compared in full for accepted answers; failing cases do not look at it.
  std::string decoded;
};

TEST(GatewayResponse, ErrorAndSuccessAnswers) {
  // Longer than the 200 characters of a body that a message quotes. With "\x01" in front, the
  // control character becomes a space and uses up one of them, which leaves 199 x before the dots.
  const std::string big(1000, 'x');
  // The cases run from error statuses through redirects and odd statuses to good statuses with
  // unusual bodies. GetJob stands for operations that need a record, DeleteJob for those that read
  // none; the same empty 200 or 204 fails the first and passes the second.
  AnswerCase cases[] = {
      {"error document", 404,
       "<Error><Code>NoSuchJob</Code><Message>no job</Message><RequestId>R1</RequestId>"
       "<EC>0001</EC></Error>",
       {}, "GetJob",
       {"SDKError:\n   StatusCode: 404\n   Code: NoSuchJob\n   Message: no job\n   Data: {",
        "\"requestId\":\"R1\"", "\"ecCode\":\"0001\"", "\"statusCode\":404"},
       ""},
      {"empty error body", 403, "", {{"x-qbk-request-id", "R2"}}, "GetJob",
       {"StatusCode: 403\n   Code: 403\n   Message: \n",
        "Data: {\"ecCode\":\"\",\"requestId\":\"R2\",\"statusCode\":403}\n"},
       ""},
      {"html error page keeps its status", 502, "<html><body>Bad gateway</body></html>",
       {{"x-qbk-request-id", "R3"}}, "GetJob",
       {"StatusCode: 502\n   Code: 502\n",
        "Message: unexpected error answer: <html><body>Bad gateway</body></html>\n",
        "\"requestId\":\"R3\""},
       ""},
      {"long error body is cut", 500, big, {}, "GetJob",
       {"Message: unexpected error answer: " + std::string(200, 'x') + "...\n"}, ""},
      // Only 2xx is a success: other statuses keep their status and request id
      // even when the body would decode as the answer.
      {"redirect with an answer body", 302, "<ImportJob><Name>j</Name></ImportJob>",
       {{"location", "https://elsewhere/job/j"}, {"x-qbk-request-id", "R4"}}, "GetJob",
       {"SDKError:\n   StatusCode: 302\n   Code: 302\n   Message: redirect not followed: "
        "<ImportJob><Name>j</Name></ImportJob>\n   Data: "
        "{\"ecCode\":\"\",\"requestId\":\"R4\",\"statusCode\":302}\n"},
       ""},
      {"empty redirect", 301, "", {}, "DeleteJob",
       {"StatusCode: 301\n   Code: 301\n   Message: redirect not followed\n"}, ""},
      {"status 600", 600, "<ImportJob><Name>j</Name></ImportJob>", {{"x-qbk-request-id", "R5"}},
       "GetJob",
       {"StatusCode: 600\n   Code: 600\n   Message: unexpected answer status: <ImportJob>",
        "\"requestId\":\"R5\""},
       ""},
      {"interim status that reached us", 101, "<ImportJob/>", {}, "GetJob",
       {"StatusCode: 101\n   Code: 101\n   Message: unexpected answer status: <ImportJob/>\n"},
       ""},
      {"status below 100", 99, std::nullopt, {}, "DeleteJob",
       {"StatusCode: 99\n   Code: 99\n   Message: unexpected answer status\n"}, ""},
      {"long odd body is cut", 700, "\x01" + big, {}, "GetJob",
       {"Message: unexpected answer status:  " + std::string(199, 'x') + "...\n"}, ""},
      {"empty success body", 200, "", {}, "DeleteJob", {}, ""},
      {"empty answer to a read", 200, "", {}, "GetJob",
       {"malformed answer: the answer of GetJob is empty"}, ""},
      // A read needs its record, whatever the good status says.
      {"no content to a read", 204, "", {}, "GetJob",
       {"malformed answer: the answer of GetJob is empty"}, ""},
      {"partial content without a body", 206, "", {}, "GetJob",
       {"malformed answer: the answer of GetJob is empty"}, ""},
      {"no content to a delete", 204, "", {}, "DeleteJob", {}, ""},
      // The error document under a good status is that error, for operations
      // that read nothing as for reads, with its code, message and status.
      {"error document under 200", 200,
       "<?xml version=\"1.0\"?>\n<Error><Code>QuotaExceeded</Code><Message>too many</Message>"
       "<RequestId>R6</RequestId></Error>",
       {}, "DeleteJob",
       {"SDKError:\n   StatusCode: 200\n   Code: QuotaExceeded\n   Message: too many\n",
        "\"requestId\":\"R6\"", "\"statusCode\":200"},
       ""},
      {"error document under 201 to a read", 201,
       "<Error><Code>NoSuchJob</Code><Message>gone</Message></Error>", {}, "GetJob",
       {"StatusCode: 201\n   Code: NoSuchJob\n   Message: gone\n"}, ""},
      {"error document under 204", 204, "<Error><Code>Denied</Code></Error>", {}, "DeleteJob",
       {"StatusCode: 204\n   Code: Denied\n"}, ""},
      {"broken error document under 200", 200, "<Error><Code>X</Code>", {{"x-qbk-request-id", "R7"}},
       "DeleteJob",
       {"StatusCode: 200\n   Code: 200\n   Message: unexpected error answer: <Error><Code>X</Code>\n",
        "\"requestId\":\"R7\""},
       ""},
      // XML forbids these characters even as references; read as text, "&#0;"
      // would end the value there.
      {"reference to NUL", 200, "<ImportJob><Name>a&#0;b</Name></ImportJob>", {}, "GetJob",
       {"malformed answer: not well-formed XML: &#0; names a character that XML does not allow"}, ""},
      {"hex reference to NUL", 200, "<ImportJob><Name>a&#x000;b</Name></ImportJob>", {}, "GetJob",
       {"malformed answer: not well-formed XML: &#x000;"}, ""},
      {"reference to ESC", 200, "<ImportJob><Name>&#27;[2J</Name></ImportJob>", {}, "GetJob",
       {"malformed answer: not well-formed XML: &#27;"}, ""},
      {"reference past Unicode", 200, "<ImportJob><Name>&#x110000;</Name></ImportJob>", {},
       "GetJob", {"malformed answer: not well-formed XML: &#x110000;"}, ""},
      {"reference to U+FFFE", 200, "<ImportJob><Name>&#xFFFE;</Name></ImportJob>", {}, "GetJob",
       {"malformed answer: not well-formed XML: &#xFFFE;"}, ""},
      {"raw NUL", 200, std::string("<ImportJob><Name>a\0b</Name></ImportJob>", 40), {}, "GetJob",
       {"malformed answer"}, ""},
      {"allowed references", 200, "<ImportJob><Name>&#65;&#x263a;&#9;&#x10FFFF;</Name></ImportJob>",
       {}, "GetJob", {}, "{\"ImportJob\":{\"Name\":\"A\u263a\\t\U0010ffff\"}}"},
      {"job answer", 200, "<ImportJob><Name>j</Name><Status>IMPORT_JOB_DOING</Status></ImportJob>",
       {}, "GetJob", {}, R"({"ImportJob":{"Name":"j","Status":"IMPORT_JOB_DOING"}})"},
      {"not xml", 200, "{\"json\":1}", {}, "GetJob", {"malformed answer: not well-formed XML"}, ""},
      {"other root", 200, "<Other/>", {}, "GetJob",
       {"malformed answer: root element <Other> is not the answer of GetJob"}, ""},
      {"value does not fit", 200, "<ImportJob><CreateReport>maybe</CreateReport></ImportJob>", {},
       "GetJob", {"malformed answer: "}, ""},
      {"unregistered answer is dropped", 200, "garbage", {}, "DeleteJob", {}, ""},
  };
  for (const auto& c : cases) {
    // Adds the case's name to a failed expectation, since all cases share the same lines.
    SCOPED_TRACE(c.what);
    // A fresh gateway and context for each case, so nothing carries over from the one before.
    Gateway g(FixedNow);
    pipeline::InterceptorContext ctx;
    ctx.Request.Action = c.action;
    ctx.Response.StatusCode = c.status;
    ctx.Response.Body = c.body;
    ctx.Response.Headers = c.headers;
    pipeline::AttributeMap attrs;
    std::string decoded;
    // The gateway lets a good answer through; the typed call then reads it.
    std::string text = FailureOf([&] {
      // Throws for an answer that it turns into a failure, and the typed read below is then
      // skipped. Both steps run inside one FailureOf, so a case need not say which of them fails.
      g.ModifyResponse(ctx, attrs);
      pipeline::Answer good{c.status, c.headers, c.body.value_or("")};
      if (c.action == "GetJob") {
        auto r = service::ReadAnswer<service::GetJobResponse>(c.action, std::move(good));
        // Written back as JSON so that one string comparison covers the whole record; "null" would
        // show a success without a body.
        decoded = r.Body ? codec::WriteJson(codec::ToValue(*r.Body)) : "null";
      } else {
        // Reads no record, so "garbage" under 200 passes. The decoded text stays empty, which is
        // what such cases expect.
        service::ReadAnswer<service::DeleteJobResponse>(c.action, std::move(good));
      }
    });
    if (c.failure.empty()) {
      // The text FailureOf gives when nothing was thrown.
      EXPECT_EQ(text, "<no failure>");
      EXPECT_EQ(decoded, c.decoded);
    } else {
      // Every piece has to occur, but their order and the text between them are not checked.
      for (const auto& piece : c.failure) EXPECT_NE(text.find(piece), std::string::npos) << text;
    }
  }
}

// Over the wire: a redirect to a server that would answer the operation is
// neither followed nor taken as the operation's answer.
TEST(GatewayResponse, RedirectOverTheWireIsAFailureAndNotFollowed) {
  using xfr::testing::MiniHttpServer;
  // A body that GetJob could read, sent by both servers: taking the redirect's body as the answer,
  // or following the redirect, would each look like a success.
  const std::string job = "<ImportJob><Name>j</Name></ImportJob>";
  // Declared first because the other server's handler refers to it; it is therefore also destroyed
  // last.
  MiniHttpServer elsewhere([&](const xfr::testing::RawRequest&) {
    return MiniHttpServer::Answer(200, "OK", job);
  });
  MiniHttpServer srv([&](const xfr::testing::RawRequest&) {
    return MiniHttpServer::Answer(
        302, "Found", job,
        {"Location: http://" + elsewhere.host() + "/job/j", "X-Qbk-Request-Id: R9"});
  });
  // The lookup passed in finds no value for whatever name it is asked, so nothing from the
  // surroundings of the test run gets in that way.
  pipeline::CurlTransport transport(nullptr,
                                    [](const char*) -> std::optional<std::string> { return {}; });
  // Built by hand because Harness would put in the fake transport; http matches the plain test
  // server.
  pipeline::Config config{.AccessKeyId = "AK", .AccessKeySecret = "SK", .Endpoint = srv.host(),
                          .Protocol = "http"};
  service::Client client;
  client.Init(&config, std::make_shared<Gateway>(FixedNow));
  client.SetTransport(&transport);
  std::string text = FailureOf([&] { client.GetJob("1", "j", {}); });
  EXPECT_TRUE(text.starts_with("SDKError:\n   StatusCode: 302\n   Code: 302\n"
                               "   Message: redirect not followed: " + job + "\n"))
      << text;
  // The server writes the header name in mixed case and the id is still found, so the case of the
  // name must not matter.
  EXPECT_NE(text.find("\"requestId\":\"R9\""), std::string::npos) << text;
  // One request here and none at the other server: the redirect was neither retried nor followed.
  EXPECT_EQ(srv.requests().size(), 1u);
  EXPECT_TRUE(elsewhere.requests().empty());
}

}  // namespace
}  // namespace xfr::gateway
