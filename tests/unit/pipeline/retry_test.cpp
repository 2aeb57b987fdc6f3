#include "pipeline/retry.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "pipeline/transport.h"

namespace xfr::pipeline {
namespace {

ClientError Named(std::string name, std::string code,
                  std::optional<int64_t> after = std::nullopt) {
  ClientError e;
  e.Name = std::move(name);
  e.Code = std::move(code);
  e.RetryAfter = after;
  return e;
}

struct FixedBackoff : BackoffPolicy {
  explicit FixedBackoff(int64_t d) : d_(d) {}
  int64_t GetDelayTime(const RetryPolicyContext&) const override { return d_; }
  int64_t d_;
};

RetryPolicyContext After(int attempts, std::exception_ptr e) {
  RetryPolicyContext c;
  c.RetriesAttempted = attempts;
  c.Exception = std::move(e);
  return c;
}

TEST(Retry, FirstAttemptAlwaysRunsWithoutPause) {
  EXPECT_TRUE(ShouldRetry(nullptr, {}));
  EXPECT_EQ(GetBackoffDelay(nullptr, {}), 0);
  auto failed = After(1, std::make_exception_ptr(Named("N", "C")));
  EXPECT_FALSE(ShouldRetry(nullptr, failed));
  EXPECT_EQ(GetBackoffDelay(nullptr, failed), 100'000);
}

TEST(Retry, ConditionsDecide) {
  RetryOptions by_code{.Retryable = true, .RetryCondition = {{.MaxAttempts = 3, .ErrorCode = {"Throttled"}}}};
  RetryOptions vetoed = by_code;
  vetoed.NoRetryCondition = {{.Exception = {"Fatal"}}};
  RetryOptions order{.Retryable = true,
                     .RetryCondition = {{.MaxAttempts = 1, .Exception = {"N"}},
                                        {.MaxAttempts = 5, .ErrorCode = {"Throttled"}}}};
  RetryOptions off = by_code;
  off.Retryable = false;
  auto throttled = std::make_exception_ptr(Named("N", "Throttled"));
  auto fatal = std::make_exception_ptr(Named("Fatal", "Throttled"));
  auto plain = std::make_exception_ptr(std::runtime_error("connection refused"));
  struct Case {
    const char* what;
    const RetryOptions* options;
    RetryPolicyContext context;
    bool retry;
  } cases[] = {
      {"matching code below the limit", &by_code, After(2, throttled), true},
      {"limit reached after three attempts", &by_code, After(3, throttled), false},
      {"no-retry condition wins", &vetoed, After(1, fatal), false},
      {"not a base error", &by_code, After(1, plain), false},
      {"earlier condition decides", &order, After(1, throttled), false},
      {"retries switched off", &off, After(1, throttled), false},
      {"no condition matches", &by_code, After(1, std::make_exception_ptr(Named("N", "Other"))),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(ShouldRetry(c.options, c.context), c.retry) << c.what;
}

TEST(Retry, BackoffDelay) {
  auto backoff = std::make_shared<FixedBackoff>(7);
  RetryOptions opts{.Retryable = true,
                    .RetryCondition = {{.MaxAttempts = 3, .Backoff = backoff,
                                        .ErrorCode = {"C"}, .MaxDelay = 10}}};
  RetryOptions no_policy{.Retryable = true, .RetryCondition = {{.MaxAttempts = 3, .ErrorCode = {"C"}, .MaxDelay = 10}}};
  struct Case {
    const char* what;
    const RetryOptions* options;
    std::optional<int64_t> retry_after;
    int64_t delay;
  } cases[] = {
      {"retry-after capped", &opts, 50, 10},
      {"retry-after below cap", &opts, 4, 4},
      {"retry-after 0 uses policy", &opts, 0, 7},
      {"no hint uses policy", &opts, std::nullopt, 7},
      {"no policy falls back", &no_policy, std::nullopt, 100'000},
  };
  for (const auto& c : cases) {
    auto ctx = After(1, std::make_exception_ptr(Named("N", "C", c.retry_after)));
    EXPECT_EQ(GetBackoffDelay(c.options, ctx), c.delay) << c.what;
  }
  backoff->d_ = 30;
  EXPECT_EQ(GetBackoffDelay(&opts, After(1, std::make_exception_ptr(Named("N", "C")))), 10);
}

// What the attempt loop shows the policy after a failed request.
RetryPolicyContext Failed(int attempts, const std::string& method, std::string name,
                          std::optional<int> status = std::nullopt,
                          std::optional<int64_t> retry_after = std::nullopt) {
  AttemptFailure f("failed", std::move(name));
  f.StatusCode = status;
  f.RetryAfter = retry_after;
  RetryPolicyContext c = After(attempts, std::make_exception_ptr(f));
  auto request = std::make_shared<Request>();
  request->Method = method;
  c.HttpRequest = request;
  return c;
}

TEST(IdempotentRetries, OnlyRepeatableRequestsAfterPassingFailures) {
  const RetryOptions options = *IdempotentRetries(3);
  struct Case {
    const char* what;
    RetryPolicyContext context;
    bool retry;
  } cases[] = {
      {"GET after 503", Failed(1, "GET", "ServiceError", 503), true},
      {"PUT after 429", Failed(1, "PUT", "ServiceError", 429), true},
      {"DELETE after 500", Failed(2, "DELETE", "ServiceError", 500), true},
      {"GET after 502", Failed(1, "GET", "ServiceError", 502), true},
      {"GET after 504", Failed(1, "GET", "ServiceError", 504), true},
      {"GET after a connection failure", Failed(1, "GET", "ConnectionError"), true},
      {"three attempts in all", Failed(3, "GET", "ServiceError", 503), false},
      {"POST after 503", Failed(1, "POST", "ServiceError", 503), false},
      {"POST after a connection failure", Failed(1, "POST", "ConnectionError"), false},
      {"GET after 404", Failed(1, "GET", "ServiceError", 404), false},
      {"GET after 501", Failed(1, "GET", "ServiceError", 501), false},
      {"a failure that is no answer or connection", After(1, std::make_exception_ptr(Error("x"))),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(ShouldRetry(&options, c.context), c.retry) << c.what;
  EXPECT_FALSE(IdempotentRetries(1));
}

TEST(IdempotentRetries, WaitsForRetryAfterUpToTheCapElseAJitteredBackoff) {
  const RetryOptions options = *IdempotentRetries(10);
  EXPECT_EQ(GetBackoffDelay(&options, Failed(1, "GET", "ServiceError", 503, 3'000)), 3'000);
  EXPECT_EQ(GetBackoffDelay(&options, Failed(1, "GET", "ServiceError", 429, 600'000)), 20'000);
  for (int attempts = 1; attempts <= 8; ++attempts) {
    const int64_t window = std::min<int64_t>(20'000, int64_t{1'000} << (attempts - 1));
    const int64_t d = GetBackoffDelay(&options, Failed(attempts, "GET", "ConnectionError"));
    EXPECT_GE(d, 0) << attempts;
    EXPECT_LE(d, window) << attempts;
  }
}

TEST(FullJitterBackoff, DrawsFromAWindowThatDoublesUpToTheCap) {
  double draw = 0;
  FullJitterBackoff backoff(1'000, 20'000, [&] { return draw; });
  auto delay = [&](int attempts) { return backoff.GetDelayTime(After(attempts, nullptr)); };
  draw = 0.999999;
  std::vector<int64_t> top;
  for (int n = 1; n <= 7; ++n) top.push_back(delay(n));
  EXPECT_EQ(top, (std::vector<int64_t>{1'000, 2'000, 4'000, 8'000, 16'000, 20'000, 20'000}));
  EXPECT_EQ(delay(1'000'000), 20'000);  // no overflow however many attempts
  draw = 0.5;
  EXPECT_EQ(delay(3), 2'000);
  draw = 0;
  EXPECT_EQ(delay(5), 0);
}

TEST(RetryAfter, SecondsOrAnHttpDate) {
  const absl::Time now = absl::FromUnixSeconds(1445412470);  // Wed, 21 Oct 2015 07:27:50 GMT
  EXPECT_EQ(RetryAfterMillis("5", now), 5'000);
  EXPECT_EQ(RetryAfterMillis(" 0 ", now), 0);
  EXPECT_EQ(RetryAfterMillis("Wed, 21 Oct 2015 07:28:00 GMT", now), 10'000);
  EXPECT_EQ(RetryAfterMillis("Wed, 21 Oct 2015 07:00:00 GMT", now), 0);
  EXPECT_EQ(RetryAfterMillis("99999999999999999999", now), 86'400'000);
  EXPECT_EQ(RetryAfterMillis("soon", now), std::nullopt);
  EXPECT_EQ(RetryAfterMillis("-3", now), std::nullopt);
}

TEST(MaxAttempts, WholeNumbersFromOneToTheLimit) {
  EXPECT_EQ(ParseMaxAttempts(std::nullopt), 1);
  EXPECT_EQ(ParseMaxAttempts(""), 1);
  EXPECT_EQ(ParseMaxAttempts("1"), 1);
  EXPECT_EQ(ParseMaxAttempts("10"), 10);
  for (const char* bad : {"0", "11", "-1", "three", "2.5", " 3", "99999999999999999999"}) {
    try {
      ParseMaxAttempts(std::string(bad));
      ADD_FAILURE() << bad << " accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.Text(), std::string("XFR_MAX_ATTEMPTS must be a whole number of attempts from 1 "
                                      "to 10, not \"") + bad + "\"");
    }
  }
}

}  // namespace
}  // namespace xfr::pipeline
