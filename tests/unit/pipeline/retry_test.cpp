#include "pipeline/retry.h"

#include <gtest/gtest.h>

#include <stdexcept>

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
  EXPECT_EQ(GetBackoffDelay(nullptr, failed), 100);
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
      {"no policy falls back", &no_policy, std::nullopt, 100},
  };
  for (const auto& c : cases) {
    auto ctx = After(1, std::make_exception_ptr(Named("N", "C", c.retry_after)));
    EXPECT_EQ(GetBackoffDelay(c.options, ctx), c.delay) << c.what;
  }
  backoff->d_ = 30;
  EXPECT_EQ(GetBackoffDelay(&opts, After(1, std::make_exception_ptr(Named("N", "C")))), 10);
}

}  // namespace
}  // namespace xfr::pipeline
