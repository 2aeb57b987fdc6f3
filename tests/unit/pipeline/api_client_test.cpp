#include "pipeline/api_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "codec/json.h"
#include "core/error.h"
#include "support/process_env.h"

namespace xfr::pipeline {
namespace {

struct FakeTransport : Transport {
  std::vector<Request> sent;
  std::function<Response(const Request&)> answer = [](const Request&) {
    Response r;
    r.StatusCode = 200;
    r.Headers["x-qbk-request-id"] = "R1";
    r.Body = "<Answer/>";
    return r;
  };
  Response DoRequest(const Request& request, const RuntimeObject&) override {
    sent.push_back(request);
    return answer(request);
  }
};

// Records what the gateway is shown.
struct RecordingSpi : ClientInterface {
  std::vector<InterceptorContext> seen;
  std::function<void(InterceptorContext&)> on_request = [](InterceptorContext&) {};
  void ModifyConfiguration(InterceptorContext&, AttributeMap&) override {}
  void ModifyRequest(InterceptorContext& c, AttributeMap&) override {
    on_request(c);
    seen.push_back(c);
  }
  // Error answers fail as the gateway fails them: a service error with the status.
  void ModifyResponse(InterceptorContext& c, AttributeMap&) override {
    if (c.Response.StatusCode.value_or(0) >= 400) {
      SDKError e;
      e.StatusCode = c.Response.StatusCode;
      e.Code = "ServiceUnavailable";
      e.Message = "busy";
      throw e;
    }
  }
};

struct Fixture {
  FakeTransport transport;
  std::shared_ptr<RecordingSpi> spi = std::make_shared<RecordingSpi>();
  ApiClient client;
  explicit Fixture(Config config = {.AccessKeyId = "AK", .AccessKeySecret = "SK",
                                    .Endpoint = "e", .Protocol = "https"}) {
    client.Init(&config);
    client.Spi = spi;
    client.SetTransport(&transport);
    client.SetSleeper([](int64_t) {});
  }
};

Params GetParams() {
  return {.Action = "GetJob", .Protocol = "HTTPS", .Pathname = "/job/a", .Method = "GET"};
}

TEST(ApiClientInit, CredentialKindsAndFailures) {
  Config ak{.AccessKeyId = "K", .AccessKeySecret = "S", .SecurityToken = ""};
  ApiClient c1;
  c1.Init(&ak);
  EXPECT_EQ(ak.Type, "access_key");
  EXPECT_EQ(c1.Credential->GetType(), "access_key");

  Config sts{.AccessKeyId = "K", .AccessKeySecret = "S", .SecurityToken = "T"};
  ApiClient c2;
  c2.Init(&sts);
  EXPECT_EQ(sts.Type, "sts");
  EXPECT_EQ(c2.Credential->GetSecurityToken(), "T");

  Config bearer{.BearerToken = "B"};
  ApiClient c3;
  c3.Init(&bearer);
  EXPECT_EQ(c3.Credential->GetBearerToken(), "B");

  ApiClient c4;
  try {
    c4.Init(nullptr);
    FAIL() << "no failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.Text(), "'config' can not be unset");
  }
  Config none;
  ApiClient c5;
  c5.Init(&none);
  EXPECT_EQ(c5.Credential, nullptr);
}

TEST(ApiClientExecute, UserAgentFromEnvironment) {
  struct Case {
    const char* env;
    std::string expected;
  } cases[] = {{nullptr, DefaultUserAgent()}, {"", DefaultUserAgent()},
               {"tool/1", DefaultUserAgent() + " tool/1"}};
  for (const auto& c : cases) {
    if (c.env) {
      setenv("KESTREL_CLOUD_USER_AGENT", c.env, 1);
    } else {
      unsetenv("KESTREL_CLOUD_USER_AGENT");
    }
    Fixture f;
    f.client.Execute(GetParams(), {}, {});
    EXPECT_EQ(f.spi->seen.at(0).Request.UserAgent, c.expected);
  }
  unsetenv("KESTREL_CLOUD_USER_AGENT");
  EXPECT_TRUE(DefaultUserAgent().starts_with("KestrelCloud ("));
  EXPECT_NE(DefaultUserAgent().find(") cpp/"), std::string::npos);
  EXPECT_TRUE(DefaultUserAgent().ends_with(" Core/0.01 XfrPipeline/2"));
}

TEST(ApiClientExecute, MergesHeadersAndQueryAndPassesTheContext) {
  Fixture f({.AccessKeyId = "AK", .AccessKeySecret = "SK", .Endpoint = "ep",
             .RegionId = "r1", .Protocol = "http",
             .GlobalParameters = GlobalParameters{
                 .Headers = StringMap{{"x-a", "global"}, {"X-A", "upper"}, {"x-g", "g"}},
                 .Queries = StringMap{{"q", "global"}, {"g", "1"}}}});
  f.spi->on_request = [](InterceptorContext& c) {
    c.Request.Headers["host"] = "h";
    c.Request.Stream = "<x/>";
  };
  OpenApiRequest req;
  req.Headers = {{"x-a", "request"}, {"x-absent", std::nullopt}};
  req.Query = {{"q", "request"}, {"none", std::nullopt}};
  req.HostMap = {{"userid", "42"}};
  Answer result = f.client.Execute(GetParams(), req, {});

  const auto& ctx = f.spi->seen.at(0);
  EXPECT_EQ(ctx.Request.Headers,
            (StringMap{{"X-A", "upper"}, {"host", "h"}, {"x-a", "request"}, {"x-g", "g"}}));
  EXPECT_EQ(ctx.Request.Query, (StringMap{{"g", "1"}, {"q", "request"}}));
  EXPECT_EQ(ctx.Request.Protocol, "http");
  EXPECT_EQ(ctx.Request.Method, "GET");
  EXPECT_EQ(ctx.Request.Action, "GetJob");
  EXPECT_EQ(ctx.Request.HostMap.at("userid"), "42");
  EXPECT_EQ(ctx.Configuration.Endpoint, "ep");
  EXPECT_EQ(ctx.Configuration.RegionId, "r1");
  ASSERT_NE(ctx.Request.Credential, nullptr);

  const Request& sent = f.transport.sent.at(0);
  EXPECT_EQ(sent.Protocol, "http");
  EXPECT_EQ(sent.Pathname, "/job/a");
  EXPECT_EQ(sent.Body, "<x/>");
  EXPECT_EQ(sent.Headers.at("host"), "h");
  // The good answer comes back as it came, undecoded.
  EXPECT_EQ(result.StatusCode, 200);
  EXPECT_EQ(result.Headers, (std::map<std::string, std::string>{{"x-qbk-request-id", "R1"}}));
  EXPECT_EQ(result.Body, "<Answer/>");
}

TEST(ApiClientExecute, OneAttemptWithoutRetryOptions) {
  Fixture f;
  f.transport.answer = [](const Request&) -> Response { throw Error("connection refused"); };
  try {
    f.client.Execute(GetParams(), {}, {});
    FAIL() << "no failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.Text(), "connection refused");
  }
  EXPECT_EQ(f.transport.sent.size(), 1u);
}

struct Throttled : BaseError {
  Throttled() : BaseError("throttled") {}
  std::optional<std::string> GetName() const override { return "Throttled"; }
  std::optional<std::string> GetCode() const override { return "Busy"; }
};

TEST(ApiClientExecute, RetriesWhenOptionsMatchAndSleepsBetween) {
  static std::vector<int64_t> pauses;
  pauses.clear();
  Fixture f({.AccessKeyId = "AK", .AccessKeySecret = "SK", .Endpoint = "e",
             .RetryOptions = RetryOptions{.Retryable = true,
                                          .RetryCondition = {{.MaxAttempts = 3,
                                                              .ErrorCode = {"Busy"}}}}});
  f.client.SetSleeper([](int64_t s) { pauses.push_back(s); });
  int calls = 0;
  f.transport.answer = [&](const Request&) -> Response {
    if (++calls < 3) throw Throttled();
    Response r;
    r.StatusCode = 200;
    return r;
  };
  Answer result = f.client.Execute(GetParams(), {}, {});
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(pauses, (std::vector<int64_t>{0, 100'000, 100'000}));
  EXPECT_EQ(result.StatusCode, 200);

  calls = -10;  // keeps failing: three attempts in all, then the normalised failure
  try {
    f.client.Execute(GetParams(), {}, {});
    FAIL() << "no failure";
  } catch (const SDKError& e) {
    EXPECT_EQ(e.Code, "Busy");
    EXPECT_EQ(e.Message, "throttled");
  }
  EXPECT_EQ(calls, -7);
}

Response Answer(int status, std::map<std::string, std::string> headers = {}) {
  Response r;
  r.StatusCode = status;
  r.Headers = std::move(headers);
  return r;
}

TEST(ApiClientExecute, OptInRetriesRepeatOnlyIdempotentRequestsEachSignedAfresh) {
  static std::vector<int64_t> pauses;
  struct Case {
    const char* what;
    std::string method;
    std::vector<std::function<Response()>> answers;  // one per attempt made
    std::vector<int64_t> pauses;  // -1: a jittered back-off, checked against its window
    bool succeeds;
  } cases[] = {
      {"GET through two 503s, the first asking for 2 s",
       "GET",
       {[] { return Answer(503, {{"retry-after", "2"}}); }, [] { return Answer(503); },
        [] { return Answer(200); }},
       {0, 2'000, -1},
       true},
      {"PUT after a dropped connection",
       "PUT",
       {[]() -> Response { throw ConnectionError("GET http://e/job/a: Connection reset by peer"); },
        [] { return Answer(200); }},
       {0, -1},
       true},
      {"DELETE given up after three 500s", "DELETE",
       {[] { return Answer(500); }, [] { return Answer(500); }, [] { return Answer(500); }},
       {0, -1, -1},
       false},
      {"POST never repeated", "POST", {[] { return Answer(503); }}, {0}, false},
      {"POST not repeated after a dropped connection",
       "POST",
       {[]() -> Response { throw ConnectionError("refused"); }},
       {0},
       false},
      {"a transport failure that is no connection failure",
       "GET",
       {[]() -> Response { throw Error("certificate verify failed"); }},
       {0},
       false},
      {"an answer refused for itself", "GET", {[] { return Answer(403); }}, {0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pauses.clear();
    Fixture f({.AccessKeyId = "AK", .AccessKeySecret = "SK", .Endpoint = "e",
               .RetryOptions = IdempotentRetries(3)});
    f.client.SetSleeper([](int64_t ms) { pauses.push_back(ms); });
    size_t attempt = 0;
    f.transport.answer = [&](const Request&) -> Response {
      if (attempt >= c.answers.size()) {
        ADD_FAILURE() << "attempt " << attempt + 1 << " beyond those expected";
        return Answer(200);
      }
      return c.answers[attempt++]();
    };
    Params params = GetParams();
    params.Method = c.method;
    std::string failure;
    try {
      f.client.Execute(params, {}, {});
    } catch (const Error& e) {
      failure = e.Text();
    }
    EXPECT_EQ(attempt, c.answers.size());
    EXPECT_EQ(f.spi->seen.size(), c.answers.size());  // every attempt prepared and signed again
    ASSERT_EQ(pauses.size(), c.pauses.size());
    for (size_t i = 0; i < pauses.size(); ++i) {
      if (c.pauses[i] >= 0) {
        EXPECT_EQ(pauses[i], c.pauses[i]) << "pause " << i;
      } else {
        EXPECT_GE(pauses[i], 0) << "pause " << i;
        EXPECT_LE(pauses[i], int64_t{1'000} << (i - 1)) << "pause " << i;
      }
    }
    EXPECT_EQ(failure.empty(), c.succeeds) << failure;
  }
}

TEST(ApiClientExecute, TheLastFailureOfRetriesIsReportedAsItWas) {
  Fixture f({.AccessKeyId = "AK", .AccessKeySecret = "SK", .Endpoint = "e",
             .RetryOptions = IdempotentRetries(2)});
  int calls = 0;
  f.transport.answer = [&](const Request&) -> Response {
    if (++calls == 1) return Answer(503);
    throw ConnectionError("GET http://e/job/a: Connection refused");
  };
  try {
    f.client.Execute(GetParams(), {}, {});
    FAIL() << "no failure";
  } catch (const ConnectionError& e) {
    EXPECT_EQ(e.Text(), "GET http://e/job/a: Connection refused");
  }
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace xfr::pipeline
