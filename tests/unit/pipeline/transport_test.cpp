#include <absl/time/clock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <set>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "core/error.h"
#include "core/interrupt.h"
#include "pipeline/invalid_argument.h"
#include "pipeline/pem.h"
#include "support/failure_of.h"
#include "support/loopback.h"
#include "support/scratch_dir.h"
#include "support/tls_certificates.h"
#include "support/under_wine.h"
#include "pipeline/transport.h"
#include "pipeline/transport_curl.h"

namespace xfr::pipeline {
namespace {

using xfr::testing::MiniHttpServer;
using xfr::testing::RawRequest;

// The environment the transport sees in these tests.
std::map<std::string, std::string>& FakeEnv() {
  static std::map<std::string, std::string> env;
  return env;
}
std::optional<std::string> LookupFake(const char* name) {
  auto it = FakeEnv().find(name);
  if (it == FakeEnv().end()) return std::nullopt;
  return it->second;
}
struct EnvScope {
  explicit EnvScope(std::map<std::string, std::string> env) { FakeEnv() = std::move(env); }
  ~EnvScope() { FakeEnv().clear(); }
};

RuntimeObject Bounded() {
  RuntimeObject rt;
  rt.ReadTimeout = 20000;
  return rt;
}

Request Get(const std::string& host, const std::string& path, StringMap query = {},
            StringMap headers = {}) {
  Request r;
  r.Protocol = "http";
  r.Method = "GET";
  r.Pathname = path;
  r.Query = std::move(query);
  r.Headers = std::move(headers);
  r.Headers["host"] = host;
  return r;
}

using testing::FailureOf;

TEST(TransportUrl, QueryIsFormEncodedAndSortedByKey) {
  struct Case {
    std::string path;
    StringMap query;
    std::string url;
  } cases[] = {
      {"/job/a", {}, "http://h/job/a"},
      {"/job/a", {{"verify", ""}}, "http://h/job/a?verify="},
      {"/x", {{"b", "x y"}, {"a", std::nullopt}, {"C", "1/2&3=~"}},
       "http://h/x?C=1%2F2%263%3D~&a=&b=x+y"},
      {"/job/a b/\xC3\xA9?#%", {{"k", "v"}}, "http://h/job/a%20b/%C3%A9%3F%23%25?k=v"},
  };
  for (const auto& c : cases) {
    Request r;
    r.Protocol = "HTTP";
    r.Domain = "h";
    r.Pathname = c.path;
    r.Query = c.query;
    EXPECT_EQ(BuildUrl(r), c.url);
  }
}

TEST(TransportProxyChoice, SettingsThenVariablesExactNoProxy) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    RuntimeObject rt;
    std::string protocol, host;
    std::optional<std::string> proxy;
  } cases[] = {
      {"none", {}, {}, "https", "h", std::nullopt},
      {"upper first", {{"HTTPS_PROXY", "http://A"}, {"https_proxy", "http://b"}}, {}, "https", "h",
       "http://A"},
      {"lower when upper empty", {{"HTTPS_PROXY", ""}, {"https_proxy", "http://b"}}, {}, "https",
       "h", "http://b"},
      {"http ignores https vars", {{"HTTPS_PROXY", "http://A"}}, {}, "http", "h", std::nullopt},
      {"http vars", {{"http_proxy", "http://c"}}, {}, "HTTP", "h", "http://c"},
      {"configured wins", {{"HTTPS_PROXY", "http://A"}}, {.HttpsProxy = "http://cfg"}, "https",
       "h", "http://cfg"},
      {"no_proxy exact host", {{"HTTPS_PROXY", "http://A"}, {"NO_PROXY", "x,h:443"}}, {}, "https",
       "h:443", std::nullopt},
      {"no_proxy suffix does not match", {{"HTTPS_PROXY", "http://A"}, {"NO_PROXY", ".h.com"}},
       {}, "https", "a.h.com", "http://A"},
      {"no_proxy blank does not match", {{"HTTPS_PROXY", "http://A"}, {"NO_PROXY", "x, h"}}, {},
       "https", "h", "http://A"},
      {"lower no_proxy when upper empty",
       {{"HTTPS_PROXY", "http://A"}, {"NO_PROXY", ""}, {"no_proxy", "h"}}, {}, "https", "h",
       std::nullopt},
  };
  for (const auto& c : cases) {
    EnvScope env(c.env);
    EXPECT_EQ(GetHttpProxy(c.protocol, c.host, c.rt, LookupFake), c.proxy) << c.what;
  }
}

TEST(TransportTrace, SwitchNeedsTheExactElement) {
  struct Case {
    std::optional<std::string_view> debug;
    bool on;
  } cases[] = {{std::nullopt, false}, {"tovi", true},   {"sdk,tovi", true}, {"Tovi", false},
               {"sdk, tovi", false},  {"tovix", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(TraceSwitch(c.debug), c.on) << c.debug.value_or("<unset>");
}

TEST(TransportHttp, SendsPreparedRequestAndReadsAnswer) {
  MiniHttpServer srv([](const RawRequest&) {
    return MiniHttpServer::Answer(201, "Created", "<ok/>",
                                  {"X-Dup: one", "X-Dup: two", "X-Qbk-Request-Id: R1"});
  });
  std::ostringstream trace;
  CurlTransport transport(&trace, LookupFake);
  Request r = Get(srv.host(), "/job/a b", {{"verify", ""}, {"b", "x y"}},
                  {{"content-type", "application/xml"},
                   {"x-qbk-security-token", "TOKEN-SECRET"},
                   {"user-agent", "ua/1"},
                   {"skipped", std::nullopt},
                   {"x-empty", ""}});
  r.Method = "PUT";
  r.Body = "<a>1</a>";
  Response res = transport.DoRequest(r, Bounded());

  EXPECT_EQ(res.StatusCode, 201);
  EXPECT_EQ(res.StatusMessage, "201 Created");
  EXPECT_EQ(res.Body, "<ok/>");
  EXPECT_EQ(res.Headers["x-dup"], "one");
  EXPECT_EQ(res.Headers["x-qbk-request-id"], "R1");
  EXPECT_EQ(res.Headers.count("X-Dup"), 0u);

  ASSERT_EQ(srv.requests().size(), 1u);
  RawRequest seen = srv.requests()[0];
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.target, "/job/a%20b?b=x+y&verify=");
  EXPECT_EQ(seen.body, "<a>1</a>");
  EXPECT_EQ(seen.Header("Content-Length"), "8");
  EXPECT_EQ(seen.Header("Host"), srv.host());
  EXPECT_EQ(seen.Header("User-Agent"), "ua/1");
  EXPECT_EQ(seen.Header("x-qbk-security-token"), "TOKEN-SECRET");
  EXPECT_EQ(seen.Header("x-empty"), "");
  EXPECT_EQ(seen.Header("skipped"), "<absent>");
  EXPECT_EQ(seen.Header("Expect"), "<absent>");
  // Names travel as prepared: lower case, no capitalisation applied.
  bool lower_sent = false;
  for (const auto& [name, value] : seen.headers) lower_sent |= name == "content-type";
  EXPECT_TRUE(lower_sent);

  std::string t = trace.str();
  EXPECT_NE(t.find("> PUT http://" + srv.host() + "/job/a%20b?b=x+y&verify=\n"), std::string::npos);
  EXPECT_NE(t.find("> User-Agent: ua/1\n"), std::string::npos);
  EXPECT_NE(t.find("< HTTP/1.1 201 Created\n"), std::string::npos);
  EXPECT_NE(t.find("< X-Dup: onetwo\n"), std::string::npos);
  EXPECT_EQ(t.find("TOKEN-SECRET"), std::string::npos);
}

TEST(TransportHttp, ConnectionReusedPerHostAndPooledPerTag) {
  MiniHttpServer srv([](const RawRequest&) { return MiniHttpServer::Answer(200, "OK", "x"); });
  CurlTransport transport(nullptr, LookupFake);
  for (int i = 0; i < 3; ++i) transport.DoRequest(Get(srv.host(), "/n"), Bounded());
  auto seen = srv.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].connection, 1);
  EXPECT_EQ(seen[2].connection, 1);
  EXPECT_EQ(transport.PoolSize(), 1u);
  transport.DoRequest(Get("localhost:" + std::to_string(srv.port()), "/n"), Bounded());
  EXPECT_EQ(transport.PoolSize(), 2u);
  EXPECT_EQ(srv.requests()[3].connection, 2);
}

// What a reset after 10 body bytes reads as (under Wine, a short answer).
std::string ResetAfterTenBytes() {
  const std::string reset = xfr::testing::ResetMidAnswerText();
  if (xfr::testing::ProgramRunsUnderWine()) return reset + ": 10 of its 100 body bytes arrived";
#if defined(_WIN32)
  return reset + ", after 10 body bytes: Recv failure: ";
#else
  return reset + ", after 10 body bytes: Recv failure: Connection reset by peer";
#endif
}

// Hostile and broken answers, each ending in a failure that says what went
// wrong; small limits come from the injected environment, so nothing here
// waits out a default.
TEST(TransportHostile, EveryIncompleteAnswerFailsWithItsReason) {
  using xfr::testing::Reply;
  const std::string too_large = "the answer is larger than the limit of 64 MiB: ";
  std::atomic<size_t> streamed{0};
  MiniHttpServer srv([&](const RawRequest& r) -> Reply {
    const std::string& p = r.target;
    if (p == "/stall-head") return {"", true, xfr::testing::Stall};
    if (p == "/stall-body") {
      return {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<partial", true, xfr::testing::Stall};
    }
    if (p == "/announced-too-large") {
      return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxAnswerBytes + 1) +
                  "\r\n\r\n",
              true, xfr::testing::Stall};
    }
    if (p == "/streamed-too-large") {
      return {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", true,
              xfr::testing::Stream(4 * kMaxAnswerBytes, streamed)};
    }
    if (p == "/short") return {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<partial", true};
    if (p == "/chunks-cut") {
      return {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", true};
    }
    if (p == "/reset") {
      return {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<partial>!", true,
              xfr::testing::Reset};
    }
    return {"", true};  // close without an answer
  });
  xfr::testing::StuckListener stuck;
  ASSERT_TRUE(stuck.stuck());
  const std::string refused = "127.0.0.1:" + std::to_string(xfr::testing::FreePort());
  struct Case {
    std::string host, path, expect;
  } cases[] = {
      {srv.host(), "/stall-head", "no answer byte for 1 s (XFR_READ_TIMEOUT)"},
      {srv.host(), "/stall-body", "no answer byte for 1 s (XFR_READ_TIMEOUT)"},
      {srv.host(), "/announced-too-large",
       too_large + "its Content-Length is 67108865 bytes"},
      {srv.host(), "/streamed-too-large", too_large + "more than 67108864 bytes arrived"},
      {srv.host(), "/short", "the answer ended early: 8 of its 100 body bytes arrived"},
      {srv.host(), "/chunks-cut", "the answer ended early, after 5 body bytes: "},
      {srv.host(), "/reset", ResetAfterTenBytes()},
      {srv.host(), "/drop", "Empty reply from server"},
      {stuck.host(), "/", "could not connect within 1 s (XFR_CONNECT_TIMEOUT)"},
      {refused, "/", "Failed to connect to 127.0.0.1 port "},
  };
  EnvScope env({{"XFR_READ_TIMEOUT", "1"}, {"XFR_CONNECT_TIMEOUT", "1"}});
  CurlTransport transport(nullptr, LookupFake);
  for (const auto& c : cases) {
    std::string text = FailureOf([&] { transport.DoRequest(Get(c.host, c.path), {}); });
    EXPECT_TRUE(text.starts_with("GET http://" + c.host + c.path + ": " + c.expect)) << text;
  }
  // The body was cut off as it arrived, not after holding all that was sent:
  // the stream would have gone on to four times the limit.
  EXPECT_GT(streamed.load(), kMaxAnswerBytes);
  EXPECT_LT(streamed.load(), kMaxAnswerBytes + (size_t{32} << 20));
}

// An answer whose framing lies (a length that is no plain number, two
// lengths, a header cut off, a body shorter than announced) is no answer, for
// every method: commands that ignore the body of a PUT, POST or DELETE answer
// would otherwise pass it as success.
TEST(TransportHostile, LyingFramingFailsWhateverTheMethod) {
  using xfr::testing::Reply;
  const std::string huge_line(size_t{1} << 20, 'a');
  MiniHttpServer srv([&](const RawRequest& r) -> Reply {
    const std::string& p = r.target;
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    if (p == "/length-overflows") {
      return {ok + "Content-Length: 99999999999999999999\r\n\r\n<short/>", true};
    }
    if (p == "/length-hex") return {ok + "Content-Length: 0x73\r\n\r\n" + std::string(115, 'x'), true};
    if (p == "/length-signed") return {ok + "Content-Length: +5\r\n\r\nhello", true};
    if (p == "/length-list") return {ok + "Content-Length: 5, 5\r\n\r\nhello", true};
    if (p == "/lengths-disagree") {
      return {ok + "Content-Length: 5\r\nContent-Length: 3\r\n\r\nhello", true};
    }
    if (p == "/cut-after-status") return {ok, true};
    if (p == "/cut-in-header") return {ok + "Content-Length: 5\r\n", true};
    if (p == "/short") return {ok + "Content-Length: 100\r\n\r\n<partial", true};
    if (p == "/huge-header-line") return {ok + "X-Big: " + huge_line + "\r\n\r\n", true};
    return {"", true};
  });
  const std::string bad_length =
      "the answer's Content-Length is not one plain decimal number of bytes, so its end cannot be "
      "told";
  struct Case {
    std::string path, expect;
    bool connection_failure;  // the connection was cut: sending again may help
  } cases[] = {
      {"/length-overflows", bad_length, false},
      {"/length-hex", bad_length, false},
      {"/length-signed", bad_length, false},
      {"/length-list", bad_length, false},
      {"/lengths-disagree", bad_length, false},
      {"/cut-after-status", "the answer ended early, before the end of its header", true},
      {"/cut-in-header", "the answer ended early, before the end of its header", true},
      {"/short", "the answer ended early: 8 of its 100 body bytes arrived", true},
      {"/huge-header-line", "the answer's header is too large", false},
  };
  CurlTransport transport(nullptr, LookupFake);
  for (const char* method : {"GET", "PUT", "POST", "DELETE"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(method) + " " + c.path);
      Request r = Get(srv.host(), c.path);
      r.Method = method;
      if (std::string_view(method) != "GET") r.Body = "<a/>";
      bool connection_failure = false;
      std::string text = FailureOf([&] {
        try {
          transport.DoRequest(r, Bounded());
        } catch (const ConnectionError&) {
          connection_failure = true;
          throw;
        }
      });
      EXPECT_EQ(text, std::string(method) + " http://" + srv.host() + c.path + ": " + c.expect);
      EXPECT_EQ(connection_failure, c.connection_failure);
    }
  }
}

// Answers that are complete come back whole, whatever their status: judging
// the status is the gateway's part. Redirects are not followed.
TEST(TransportHostile, CompleteAnswersAreReturnedAsTheyCame) {
  using xfr::testing::Reply;
  std::atomic<size_t> streamed{0};
  const std::string xml = "<ImportJob><Name>j</Name></ImportJob>";
  MiniHttpServer srv([&](const RawRequest& r) -> Reply {
    const std::string& p = r.target;
    if (p == "/302") {
      return MiniHttpServer::Answer(302, "Found", xml, {"Location: http://" + r.Header("Host") + "/200"});
    }
    if (p == "/600") return MiniHttpServer::Answer(600, "Odd", xml);
    // A length with leading zeros, and the same length twice, are still plain.
    if (p == "/length-zeros") {
      return "HTTP/1.1 200 OK\r\nContent-Length: 00" + std::to_string(xml.size()) + "\r\n\r\n" + xml;
    }
    if (p == "/length-twice") {
      return MiniHttpServer::Answer(200, "OK", xml,
                                    {"Content-Length: " + std::to_string(xml.size())});
    }
    // After a 101 the body runs to the end of the connection.
    if (p == "/101") return {MiniHttpServer::Answer(101, "Switching Protocols", xml), true};
    if (p == "/limit-announced") {
      return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxAnswerBytes) + "\r\n\r\n",
              false, xfr::testing::Stream(kMaxAnswerBytes, streamed)};
    }
    if (p == "/limit-streamed") {
      streamed = 0;
      return {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", true,
              xfr::testing::Stream(kMaxAnswerBytes, streamed)};
    }
    return MiniHttpServer::Answer(200, "OK", "followed");
  });
  struct Case {
    std::string path;
    int status;
    size_t size;
  } cases[] = {
      {"/302", 302, xml.size()},
      {"/600", 600, xml.size()},
      {"/length-zeros", 200, xml.size()},
      {"/length-twice", 200, xml.size()},
      {"/101", 101, xml.size()},
      {"/limit-announced", 200, kMaxAnswerBytes},
      {"/limit-streamed", 200, kMaxAnswerBytes},
  };
  CurlTransport transport(nullptr, LookupFake);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Response res = transport.DoRequest(Get(srv.host(), c.path), Bounded());
    EXPECT_EQ(res.StatusCode, c.status);
    EXPECT_EQ(res.Body.size(), c.size);
    if (c.size == xml.size()) {
      EXPECT_EQ(res.Body, xml);
    }
    // Sized from the announced length, or grown in steps that stop at the limit.
    EXPECT_LE(res.Body.capacity(), kMaxAnswerBytes);
  }
  for (const auto& seen : srv.requests()) EXPECT_NE(seen.target, "/200");
}

TEST(TransportLimits, WaitLimitsFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    int64_t connect, stall;
    std::string failure;
    int64_t request = 300;
  } cases[] = {
      {{}, 30, 120, ""},
      {{{"XFR_CONNECT_TIMEOUT", ""}, {"XFR_READ_TIMEOUT", ""}}, 30, 120, ""},
      {{{"XFR_CONNECT_TIMEOUT", "0"}, {"XFR_READ_TIMEOUT", "7"}}, 0, 7, ""},
      {{{"XFR_READ_TIMEOUT", "0"}}, 30, 0, ""},
      {{{"XFR_READ_TIMEOUT", "1.5"}}, 0, 0,
       "XFR_READ_TIMEOUT must be a whole number of seconds (0 for no limit), not \"1.5\""},
      {{{"XFR_CONNECT_TIMEOUT", "-1"}}, 0, 0, "XFR_CONNECT_TIMEOUT must be a whole number"},
      {{{"XFR_CONNECT_TIMEOUT", "+5"}}, 0, 0, "XFR_CONNECT_TIMEOUT must be a whole number"},
      {{{"XFR_READ_TIMEOUT", " 5"}}, 0, 0, "XFR_READ_TIMEOUT must be a whole number"},
      {{{"XFR_READ_TIMEOUT", "2m"}}, 0, 0, "XFR_READ_TIMEOUT must be a whole number"},
      {{{"XFR_READ_TIMEOUT", "99999999999999999999"}}, 0, 0,
       "XFR_READ_TIMEOUT must be a whole number"},
      {{{"XFR_REQUEST_TIMEOUT", ""}}, 30, 120, "", 300},
      {{{"XFR_REQUEST_TIMEOUT", "0"}}, 30, 120, "", 0},
      {{{"XFR_REQUEST_TIMEOUT", "45"}, {"XFR_READ_TIMEOUT", "5"}}, 30, 5, "", 45},
      {{{"XFR_REQUEST_TIMEOUT", "1.5"}}, 0, 0,
       "XFR_REQUEST_TIMEOUT must be a whole number of seconds (0 for no limit), not \"1.5\""},
      {{{"XFR_REQUEST_TIMEOUT", "-3"}}, 0, 0, "XFR_REQUEST_TIMEOUT must be a whole number"},
      {{{"XFR_REQUEST_TIMEOUT", "5m"}}, 0, 0, "XFR_REQUEST_TIMEOUT must be a whole number"},
      {{{"XFR_REQUEST_TIMEOUT", "99999999999999999999"}}, 0, 0,
       "XFR_REQUEST_TIMEOUT must be a whole number"},
  };
  for (const auto& c : cases) {
    EnvScope env(c.env);
    if (c.failure.empty()) {
      WaitLimits limits = GetWaitLimits(LookupFake);
      EXPECT_EQ(limits.connect_seconds, c.connect);
      EXPECT_EQ(limits.stall_seconds, c.stall);
      EXPECT_EQ(limits.request_seconds, c.request);
    } else {
      std::string text = FailureOf([] { GetWaitLimits(LookupFake); });
      EXPECT_TRUE(text.starts_with(c.failure)) << text;
    }
  }
  // A refused value stops the call before anything is sent.
  MiniHttpServer srv([](const RawRequest&) { return MiniHttpServer::Answer(200, "OK", "x"); });
  EnvScope env(std::map<std::string, std::string>{{"XFR_READ_TIMEOUT", "soon"}});
  CurlTransport transport(nullptr, LookupFake);
  EXPECT_TRUE(FailureOf([&] { transport.DoRequest(Get(srv.host(), "/"), Bounded()); })
                  .starts_with("XFR_READ_TIMEOUT must be a whole number"));
  EXPECT_TRUE(srv.requests().empty());
}

// A server that sends a byte now and then never trips the silence limit; the
// whole exchange has a limit of its own, from connecting to the last byte.
TEST(TransportLimits, WholeExchangeIsBounded) {
  using xfr::testing::Reply;
  MiniHttpServer srv([](const RawRequest& r) -> Reply {
    const std::string body(115, 'x');
    if (r.target == "/trickle-head") {
      return {"", true, xfr::testing::Trickle("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc",
                                               std::chrono::milliseconds(200))};
    }
    return {"HTTP/1.1 200 OK\r\nContent-Length: 115\r\n\r\n", true,
            xfr::testing::Trickle(body, std::chrono::milliseconds(200))};
  });
  xfr::testing::StuckListener stuck;
  ASSERT_TRUE(stuck.stuck());
  struct Case {
    std::string host, path, stall_limit;
  } cases[] = {
      {srv.host(), "/trickle-body", "1"},
      // Header bytes are counted by the line, so the silence limit must not
      // be the one to act here.
      {srv.host(), "/trickle-head", "10"},
      // Connecting counts too, when the connect limit is the longer one.
      {stuck.host(), "/", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + c.path);
    EnvScope env({{"XFR_READ_TIMEOUT", c.stall_limit},
                  {"XFR_CONNECT_TIMEOUT", "10"},
                  {"XFR_REQUEST_TIMEOUT", "2"}});
    CurlTransport transport(nullptr, LookupFake);
    std::string text = FailureOf([&] { transport.DoRequest(Get(c.host, c.path), {}); });
    EXPECT_EQ(text, "GET http://" + c.host + c.path +
                        ": the request took longer than 2 s (XFR_REQUEST_TIMEOUT)");
  }
  EnvScope env({{"XFR_READ_TIMEOUT", "1"}, {"XFR_REQUEST_TIMEOUT", "2"}});
  CurlTransport transport(nullptr, LookupFake);
  // The options' own overall limit still holds when it is the shorter one.
  RuntimeObject rt;
  rt.ReadTimeout = 500;
  std::string text = FailureOf([&] { transport.DoRequest(Get(srv.host(), "/trickle-body"), rt); });
  EXPECT_TRUE(text.starts_with("GET http://" + srv.host() + "/trickle-body: Operation timed out"))
      << text;
}

// A signal abandons the exchange wherever it stands (connecting to a server
// that never accepts, waiting for an answer that never comes), long before
// any limit; once one was noted, no request is sent at all.
TEST(TransportInterrupt, ASignalAbandonsTheExchangeAndSendsNoMore) {
  // Takes the request and says nothing until the test ends.
  MiniHttpServer silent([](const RawRequest&) {
    return xfr::testing::Reply{"", true, [](xfr::testing::Socket, const std::atomic<bool>& stop) {
                                 for (int i = 0; i < 300 && !stop; ++i) {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                 }
                               }};
  });
  xfr::testing::StuckListener stuck;
  ASSERT_TRUE(stuck.stuck());
  EnvScope env({{"XFR_CONNECT_TIMEOUT", "30"}, {"XFR_READ_TIMEOUT", "30"}});
  for (const std::string& host : {silent.host(), stuck.host()}) {
    SCOPED_TRACE(host);
    xfr::ClearInterrupt();
    CurlTransport transport(nullptr, LookupFake);
    std::thread signal([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      xfr::NoteInterrupt(xfr::kSignalInterrupt);
    });
    const auto start = std::chrono::steady_clock::now();
    const std::string text = FailureOf([&] { transport.DoRequest(Get(host, "/slow"), {}); });
    signal.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(text, "GET http://" + host + "/slow: abandoned: the run was interrupted");
  }
  const size_t served = silent.requests().size();
  CurlTransport transport(nullptr, LookupFake);
  EXPECT_EQ(FailureOf([&] { transport.DoRequest(Get(silent.host(), "/next"), {}); }),
            "GET http://" + silent.host() + "/next: not sent: the run was interrupted");
  EXPECT_EQ(silent.requests().size(), served);
  xfr::ClearInterrupt();
}

// The last guard before the wire: whatever prepared a request, a control
// character never reaches the request line or a header, and nothing is sent.
TEST(TransportGuard, ControlCharactersAreNeverSent) {
  MiniHttpServer srv([](const RawRequest&) { return MiniHttpServer::Answer(200, "OK", "x"); });
  const std::string secret = "SECRET-VALUE";
  struct Case {
    std::string what;
    std::function<void(Request&)> spoil;
    std::string failure;
  } cases[] = {
      {"CR LF in the user agent",
       [](Request& r) { r.Headers["user-agent"] = "ua/1\r\nX-Injected: 1"; },
       "the request header \"user-agent\" holds the control character 0x0D"},
      {"LF in a secret header",
       [&](Request& r) { r.Headers["authorization"] = secret + "\nX-Injected: 1"; },
       "the request header \"authorization\" holds the control character 0x0A"},
      {"NUL", [&](Request& r) { r.Headers["x-qbk-security-token"] = secret + std::string(1, '\0'); },
       "the request header \"x-qbk-security-token\" holds the control character 0x00"},
      {"tab", [](Request& r) { r.Headers["date"] = "Tue,\t03 Jun"; },
       "the request header \"date\" holds the control character 0x09"},
      {"DEL", [](Request& r) { r.Headers["x-qbk-date"] = "2025\x7f"; },
       "the request header \"x-qbk-date\" holds the control character 0x7F"},
      {"a header name", [](Request& r) { r.Headers["x-a\r\nx-b"] = "1"; },
       "the name of a request header holds the control character 0x0D"},
      {"the host", [](Request& r) { *r.Headers["host"] += "\r\nX-Injected: 1"; },
       "the request's address holds the control character 0x0D"},
      {"the method", [](Request& r) { r.Method = "GET / HTTP/1.1\r\nX-Injected: 1\r\n"; },
       "the request's method holds the control character 0x0D"},
  };
  std::ostringstream trace;
  CurlTransport transport(&trace, LookupFake);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Request r = Get(srv.host(), "/job/a");
    c.spoil(r);
    bool refused = false;
    std::string text = FailureOf([&] {
      try {
        transport.DoRequest(r, Bounded());
      } catch (const InvalidArgument&) {
        refused = true;
        throw;
      }
    });
    EXPECT_TRUE(refused) << text;
    EXPECT_EQ(text, c.failure + "; the request was not sent");
    EXPECT_EQ(text.find(secret), std::string::npos);
  }
  EXPECT_TRUE(srv.requests().empty());
  EXPECT_EQ(trace.str(), "");
  // Nothing else is refused: a clean request of the same shape goes through.
  EXPECT_EQ(transport.DoRequest(Get(srv.host(), "/job/a", {{"q", "a\r\nb"}}, {{"user-agent", "ua/1"}}),
                                Bounded())
                .StatusCode,
            200);
}

TEST(TransportSecrets, TraceAndFailuresCarryNoPassword) {
  MiniHttpServer srv([](const RawRequest&) {
    return MiniHttpServer::Answer(200, "OK", "x", {"Location: http://a:LOCPASS@elsewhere/"});
  });
  std::ostringstream trace;
  CurlTransport transport(&trace, LookupFake);
  const std::string host = "user:PASS@" + srv.host();
  EXPECT_EQ(transport.DoRequest(Get(host, "/job/a"), Bounded()).StatusCode, 200);
  const std::string t = trace.str();
  EXPECT_NE(t.find("> GET http://user:***@" + srv.host() + "/job/a\n"), std::string::npos) << t;
  EXPECT_NE(t.find("> Host: user:***@" + srv.host() + "\n"), std::string::npos) << t;
  EXPECT_NE(t.find("< Location: http://a:***@elsewhere/\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("PASS"), std::string::npos) << t;

  const std::string dead = "user:PASS@127.0.0.1:" + std::to_string(xfr::testing::FreePort());
  std::string text = FailureOf([&] { transport.DoRequest(Get(dead, "/job/a"), Bounded()); });
  EXPECT_TRUE(text.starts_with("GET http://user:***@127.0.0.1:")) << text;
  EXPECT_EQ(text.find("PASS"), std::string::npos) << text;
}

#if !defined(_WIN32)
// tinyproxy is a Linux program: on Windows the end-to-end proxy tests
// (ProxyE2E), run against the Windows program, send the same requests
// through it.
TEST(TransportProxy, HttpThroughProxyWithCredentialsAndRedactedTrace) {
  xfr::testing::TinyProxy proxy("u", "pwsecret");
  ASSERT_TRUE(proxy.ready());
  MiniHttpServer srv([](const RawRequest&) { return MiniHttpServer::Answer(200, "OK", "x"); });
  auto via_of_last = [&] { return srv.requests().back().Header("Via"); };
  std::string proxy_url = "http://u:pwsecret@127.0.0.1:" + std::to_string(proxy.port());
  {
    EnvScope env({{"HTTP_PROXY", proxy_url}});
    std::ostringstream trace;
    CurlTransport transport(&trace, LookupFake);
    EXPECT_EQ(transport.DoRequest(Get(srv.host(), "/p"), Bounded()).StatusCode, 200);
    EXPECT_NE(via_of_last().find("tinyproxy"), std::string::npos) << "not routed via proxy";
    EXPECT_EQ(trace.str().find("pwsecret"), std::string::npos);
    EXPECT_EQ(trace.str().find("Proxy-Authorization"), std::string::npos);
  }
  {
    // Wrong credentials: the proxy refuses, proving they are sent and checked.
    EnvScope env({{"HTTP_PROXY", "http://u:bad@127.0.0.1:" + std::to_string(proxy.port())}});
    CurlTransport transport(nullptr, LookupFake);
    size_t before = srv.requests().size();
    EXPECT_NE(transport.DoRequest(Get(srv.host(), "/p"), Bounded()).StatusCode, 200);
    EXPECT_EQ(srv.requests().size(), before);
  }
  {
    EnvScope env({{"HTTP_PROXY", proxy_url}, {"NO_PROXY", srv.host()}});
    CurlTransport transport(nullptr, LookupFake);
    EXPECT_EQ(transport.DoRequest(Get(srv.host(), "/p"), Bounded()).StatusCode, 200);
    EXPECT_EQ(via_of_last(), "<absent>");
  }
  {
    // libcurl's own environment lookup stays off: a proxy variable in the
    // process environment that our choice did not select must not route.
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    EnvScope env({});
    CurlTransport transport(nullptr, LookupFake);
    EXPECT_EQ(transport.DoRequest(Get(srv.host(), "/p"), Bounded()).StatusCode, 200);
    unsetenv("http_proxy");
  }
}

#endif

TEST(TransportProxy, UnreachableAndUnparsableProxyFailWithoutSecrets) {
  int dead = xfr::testing::FreePort();
  std::string cases[] = {"http://u:topsecret@127.0.0.1:" + std::to_string(dead),
                         "http://u:topsecret@[bad"};
  for (const auto& proxy : cases) {
    EnvScope env({{"HTTP_PROXY", proxy}});
    CurlTransport transport(nullptr, LookupFake);
    std::string text = FailureOf([&] { transport.DoRequest(Get("127.0.0.1:9", "/"), Bounded()); });
    EXPECT_NE(text, "<no failure>");
    EXPECT_EQ(text.find("topsecret"), std::string::npos) << text;
  }
}

// A CA and two server certificates (one for 127.0.0.1, one for another name),
// made once per test program with OpenSSL.
class Tls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<xfr::testing::ScratchDir>();
    dir_ = scratch_->Path();
    const auto ca = emulator::MakeCertificateAuthority(dir_);
    emulator::MakeServerCertificate(dir_, ca, {"127.0.0.1"}, "good");
    emulator::MakeServerCertificate(dir_, ca, {"other.invalid"}, "wrong");
    emulator::MakeServerCertificate(
        dir_, ca, {"127.0.0.1", "localhost", "::1", "2001:db8:0:0:1:0:0:1"}, "named");
    emulator::MakeServerCertificate(dir_, ca, {"127.0.0.1"}, "expired",
                                    emulator::Validity::kExpired);
    std::filesystem::create_directories(dir_ / "self");
    emulator::MakeSelfSignedCertificate(dir_ / "self");
    std::filesystem::create_directories(dir_ / "www");
    std::filesystem::create_directories(dir_ / "certdir");
    std::ofstream(dir_ / "www/hello.txt", std::ios::binary) << "hello\n";
    std::filesystem::copy_file(ca.cert, dir_ / "certdir/ca.pem");
    // The same authority in a directory prepared the way OpenSSL looks
    // certificates up: by the hash of their subject.
    std::filesystem::create_directories(dir_ / "hashed");
    std::filesystem::copy_file(ca.cert, dir_ / "hashed" / (SubjectHash(ca.cert) + ".0"));
  }
  static std::string SubjectHash(const std::filesystem::path& pem) {
    BIO* bio = BIO_new_file(pem.string().c_str(), "r");
    X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    char hex[16] = "";
    if (cert) std::snprintf(hex, sizeof hex, "%08lx", X509_subject_name_hash(cert));
    X509_free(cert);
    BIO_free(bio);
    return hex;
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  static std::string Path(const char* name) { return (dir_ / name).string(); }
  static std::unique_ptr<xfr::testing::ScratchDir> scratch_;
  static std::filesystem::path dir_;

  std::string Fetch(int port, const std::string& ca_file_var = "",
                    const std::string& ca_dir_var = "", RuntimeObject rt = Bounded()) {
    std::map<std::string, std::string> env;
    if (!ca_file_var.empty()) env["SSL_CERT_FILE"] = ca_file_var;
    if (!ca_dir_var.empty()) env["SSL_CERT_DIR"] = ca_dir_var;
    EnvScope scope(env);
    CurlTransport transport(nullptr, LookupFake);
    Request r = Get("127.0.0.1:" + std::to_string(port), "/hello.txt");
    r.Protocol = "https";
    try {
      Response res = transport.DoRequest(r, rt);
      return std::to_string(res.StatusCode) + " " + res.Body;
    } catch (const Error& e) {
      return "failure: " + e.Text();
    }
  }
};
std::unique_ptr<xfr::testing::ScratchDir> Tls::scratch_;
std::filesystem::path Tls::dir_;

TEST_F(Tls, VerifiesAgainstSystemAndNamedRoots) {
  xfr::testing::TlsFileServer good(Path("www"), Path("good.crt"), Path("good.key"));
  xfr::testing::TlsFileServer wrong(Path("www"), Path("wrong.crt"), Path("wrong.key"));
  ASSERT_TRUE(good.ready() && wrong.ready());
  EXPECT_EQ(Fetch(good.port(), Path("ca.crt")), "200 hello\n");
  EXPECT_EQ(Fetch(good.port(), "", Path("certdir")), "200 hello\n");
  // A hashed directory is looked up, also beside a named file that does not
  // anchor the chain, and beside an unreadable directory.
  EXPECT_EQ(Fetch(good.port(), "", Path("hashed")), "200 hello\n");
  EXPECT_EQ(Fetch(good.port(), Path("wrong.crt"), Path("www") + kPathListSeparator + Path("hashed")), "200 hello\n");
  std::string unknown = Fetch(good.port());
  EXPECT_NE(unknown.find("failure: GET https://127.0.0.1:"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("certificate"), std::string::npos) << unknown;
  std::string name = Fetch(wrong.port(), Path("ca.crt"));
  EXPECT_NE(name.find("failure:"), std::string::npos) << name;
  EXPECT_NE(name.find("127.0.0.1"), std::string::npos) << name;

  RuntimeObject bad_ca = Bounded();
  bad_ca.Ca = "not a certificate";
  EXPECT_EQ(Fetch(good.port(), "", "", bad_ca), "failure: Failed to parse root certificate");
}

// An observed exchange reports what it met, step by step, whether it ends
// with an answer or fails; a certificate that does not verify is still read,
// over a connection of its own that carries no request.
TEST_F(Tls, ObservedExchangesReportWhatTheyMet) {
  using Stage = ConnectionFacts::Stage;
  using xfr::testing::TlsFileServer;
  const std::string date = "Fri, 18 Dec 2026 11:06:31 GMT";
  MiniHttpServer plain([&](const RawRequest&) {
    return MiniHttpServer::Answer(200, "OK", "x", {"Date: " + date});
  });
  MiniHttpServer silent([](const RawRequest&) {
    return xfr::testing::Reply{"", true, xfr::testing::Stall};
  });
  MiniHttpServer refusing_proxy([](const RawRequest&) {
    return xfr::testing::Reply{MiniHttpServer::Answer(403, "Forbidden", ""), true};
  });
  TlsFileServer named(Path("www"), Path("named.crt"), Path("named.key"));
  TlsFileServer self(Path("www"), Path("self/emulator.crt"), Path("self/emulator.key"));
  TlsFileServer expired(Path("www"), Path("expired.crt"), Path("expired.key"));
  TlsFileServer wrong(Path("www"), Path("wrong.crt"), Path("wrong.key"));
  ASSERT_TRUE(named.ready() && self.ready() && expired.ready() && wrong.ready());
  const int closed = xfr::testing::FreePort();
  auto at = [](int port) { return "127.0.0.1:" + std::to_string(port); };
  const std::string trusted = Path("ca.crt");
  const std::string authority = "CN=xfr test authority";

  struct Case {
    const char* name;
    std::string host;
    bool https;
    std::map<std::string, std::string> env;
    Stage failed_at;
    int status;
    int port;                         // the port connected to; 0: none stood
    std::string tls_version;          // of the handshake, or of the certificate's look
    bool verified;
    std::vector<std::string> names;   // of the certificate read; empty: none read
    std::string subject, issuer;
    int64_t days_left;                // the certificate's, or one less
    const TlsFileServer* server;      // and the requests that reached it
    int served;
    std::string date_header;
    std::string failure_end;          // how the failure text ends
  };
  const Case cases[] = {
      {"trusted TLS", at(named.port()), true, {{"SSL_CERT_FILE", trusted}}, Stage::kNone, 200,
       named.port(), "TLSv1.3", true,
       {"IP:127.0.0.1", "DNS:localhost", "IP:::1", "IP:2001:db8::1:0:0:1"}, "CN=127.0.0.1",
       authority, 29, &named, 1, "", ""},
      // Nothing of the exchange before stays in the facts.
      {"refused port", at(closed), false, {}, Stage::kConnect, 0, 0, "", false, {}, "", "", 0,
       nullptr, 0, "", "Couldn't connect to server"},
      {"plain HTTP", plain.host(), false, {}, Stage::kNone, 200, plain.port(), "", false, {}, "",
       "", 0, nullptr, 0, date, ""},
      {"self-signed", at(self.port()), true, {}, Stage::kTls, 0, self.port(), "TLSv1.3", false,
       {"IP:127.0.0.1", "DNS:localhost"}, "CN=localhost", "CN=localhost", 29, &self, 0, "",
       "self-signed certificate"},
      {"expired", at(expired.port()), true, {{"SSL_CERT_FILE", trusted}}, Stage::kTls, 0,
       expired.port(), "TLSv1.3", false, {"IP:127.0.0.1"}, "CN=127.0.0.1", authority, -3,
       &expired, 0, "", "certificate has expired"},
      {"another name", at(wrong.port()), true, {{"SSL_CERT_FILE", trusted}}, Stage::kTls, 0,
       wrong.port(), "TLSv1.3", false, {"DNS:other.invalid"}, "CN=other.invalid", authority, 29,
       &wrong, 0, "", "'127.0.0.1'"},
      {"silent server", silent.host(), false, {{"XFR_READ_TIMEOUT", "1"}}, Stage::kAnswer, 0,
       silent.port(), "", false, {}, "", "", 0, nullptr, 0, "",
       "no answer byte for 1 s (XFR_READ_TIMEOUT)"},
      {"proxy refusing the tunnel", at(named.port()), true,
       {{"SSL_CERT_FILE", trusted},
        {"HTTPS_PROXY", "http://u:secret@" + refusing_proxy.host()}},
       Stage::kProxy, 0, refusing_proxy.port(), "", false, {}, "", "", 0, &named, 1, "",
       "CONNECT tunnel failed, response 403"},
  };
  ConnectionFacts facts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvScope env(c.env);
    CurlTransport transport(nullptr, LookupFake);
    transport.Observe(&facts);
    Request r = Get(c.host, "/hello.txt");
    if (c.https) r.Protocol = "https";
    const absl::Time before = absl::Now();
    const std::string thrown = FailureOf([&] { transport.DoRequest(r, Bounded()); });
    const absl::Time after = absl::Now();

    EXPECT_TRUE(facts.attempted);
    EXPECT_EQ(facts.failed_at, c.failed_at);
    if (c.failed_at == Stage::kNone) {
      EXPECT_EQ(thrown, "<no failure>");
      EXPECT_EQ(facts.failure, "");
    } else {
      EXPECT_EQ(facts.failure, thrown);
      EXPECT_TRUE(thrown.ends_with(c.failure_end)) << thrown;
    }
    EXPECT_EQ(facts.proxy, c.env.contains("HTTPS_PROXY") ? "http://" + refusing_proxy.host() : "");
    if (c.port != 0) {
      EXPECT_EQ(facts.remote_ip, "127.0.0.1");
      EXPECT_EQ(facts.remote_port, c.port);
    }
    EXPECT_FALSE(facts.reused_connection);
    EXPECT_EQ(facts.connect_ms.has_value(), c.port != 0);
    EXPECT_TRUE(facts.resolve_ms.has_value());  // a literal address is resolved at once
    EXPECT_EQ(facts.tls_ms.has_value(), c.verified);
    EXPECT_EQ(facts.tls_version, c.tls_version);
    EXPECT_EQ(facts.tls_cipher.empty(), c.tls_version.empty()) << facts.tls_cipher;
    EXPECT_EQ(facts.tls_verified, c.verified);
    if (c.failed_at == Stage::kTls) {
      EXPECT_TRUE(thrown.ends_with(facts.tls_failure)) << facts.tls_failure;
    } else {
      EXPECT_EQ(facts.tls_failure, "");
    }
    EXPECT_EQ(facts.certificate.has_value(), !c.names.empty());
    if (facts.certificate) {
      EXPECT_EQ(facts.certificate->names, c.names);
      EXPECT_EQ(facts.certificate->subject, c.subject);
      EXPECT_EQ(facts.certificate->issuer, c.issuer);
      // The certificates were made moments ago: a day boundary may lie between.
      EXPECT_TRUE(facts.certificate->days_left == c.days_left ||
                  facts.certificate->days_left == c.days_left + 1)
          << facts.certificate->days_left;
      EXPECT_EQ(facts.certificate->not_after.size(), 20u) << facts.certificate->not_after;
    }
    if (c.server) {
      EXPECT_EQ(c.server->requests(), c.served);
    }
    EXPECT_EQ(facts.status_code, c.status);
    EXPECT_EQ(facts.date_header, c.date_header);
    if (c.status != 0) {
      EXPECT_TRUE(facts.answered_at >= before && facts.answered_at <= after);
    }
  }

  // A transport no longer observed leaves the facts as they were.
  CurlTransport transport(nullptr, LookupFake);
  transport.Observe(&facts);
  transport.Observe(nullptr);
  EXPECT_EQ(transport.DoRequest(Get(plain.host(), "/"), Bounded()).StatusCode, 200);
  EXPECT_EQ(facts.failed_at, Stage::kProxy);
}

#if !defined(_WIN32)
TEST_F(Tls, ThroughConnectProxyHeadersStartAtTheServersStatusLine) {
  xfr::testing::TinyProxy proxy("u", "p");
  xfr::testing::TlsFileServer good(Path("www"), Path("good.crt"), Path("good.key"));
  ASSERT_TRUE(proxy.ready() && good.ready());
  EnvScope env({{"HTTPS_PROXY", "http://u:p@127.0.0.1:" + std::to_string(proxy.port())},
                {"SSL_CERT_FILE", Path("ca.crt")}});
  std::ostringstream trace;
  CurlTransport transport(&trace, LookupFake);
  Request r = Get("127.0.0.1:" + std::to_string(good.port()), "/hello.txt");
  r.Protocol = "https";
  Response res = transport.DoRequest(r, Bounded());
  EXPECT_EQ(res.StatusCode, 200);
  EXPECT_EQ(res.Body, "hello\n");
  EXPECT_EQ(res.Headers.count("proxy-agent"), 0u);  // from the CONNECT reply
  EXPECT_EQ(res.Headers.count("content-type"), 1u);
  EXPECT_EQ(trace.str().find("Proxy-agent"), std::string::npos);
}

#endif

}  // namespace
}  // namespace xfr::pipeline
