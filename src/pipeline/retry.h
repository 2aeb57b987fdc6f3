#pragma once
// Retry policy of the attempt loop. Without options every request runs once,
// as it does unless XFR_MAX_ATTEMPTS asks for more (IdempotentRetries).
// Conditions match against BaseError (name, code) and ResponseError (status,
// retry-after hint) of sdk_error.h. Delays are in milliseconds.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <absl/time/time.h>

#include "pipeline/sdk_error.h"

namespace xfr::pipeline {

struct Request;
struct Response;

struct RetryPolicyContext {
  std::string Key;
  int RetriesAttempted = 0;
  std::shared_ptr<const Request> HttpRequest;
  std::shared_ptr<const Response> HttpResponse;
  std::exception_ptr Exception;
};

class BackoffPolicy {
 public:
  virtual ~BackoffPolicy() = default;
  virtual int64_t GetDelayTime(const RetryPolicyContext& context) const = 0;
};

// A condition matches a failure by its name, its code or the status of the
// answer it describes; when `Method` is not empty, only failures of requests
// sent with one of those methods match at all.
struct RetryCondition {
  int MaxAttempts = 0;
  std::shared_ptr<BackoffPolicy> Backoff;
  std::vector<std::string> Exception;  // failure names
  std::vector<std::string> ErrorCode;  // failure codes
  int64_t MaxDelay = 0;
  std::vector<int> StatusCode;         // answer statuses
  std::vector<std::string> Method;     // request methods, upper case
};

struct RetryOptions {
  bool Retryable = false;
  std::vector<pipeline::RetryCondition> RetryCondition;
  std::vector<pipeline::RetryCondition> NoRetryCondition;
};

// Whether another attempt runs; the first attempt always does.
bool ShouldRetry(const RetryOptions* options, const RetryPolicyContext& context);
// Milliseconds to wait before the next attempt; 0 before the first one.
int64_t GetBackoffDelay(const RetryOptions* options, const RetryPolicyContext& context);

// Exponential back-off with full jitter: before retry n (RetriesAttempted n),
// a wait drawn evenly from [0, min(cap, base * 2^(n-1))], so that clients
// failed by one outage do not come back in step.
class FullJitterBackoff : public BackoffPolicy {
 public:
  // `uniform` draws from [0, 1); the default is a seeded random engine.
  FullJitterBackoff(int64_t base_ms, int64_t cap_ms, std::function<double()> uniform = {});
  int64_t GetDelayTime(const RetryPolicyContext& context) const override;

 private:
  int64_t base_ms_;
  int64_t cap_ms_;
  std::function<double()> uniform_;
};

// The failure as the retry policy sees it when it is no BaseError of its own
// (ApiClient::Execute makes it): a transport ConnectionError is named
// "ConnectionError"; a failed answer is named "ServiceError" and carries its
// status, the service's code and its Retry-After hint. Its text is the
// failure's.
class AttemptFailure : public ResponseError {
 public:
  AttemptFailure(std::string text, std::string name) : name_(std::move(name)) {
    text_ = std::move(text);
  }
  std::optional<std::string> Code;
  std::optional<int> StatusCode;
  std::optional<int64_t> RetryAfter;  // milliseconds

  std::optional<std::string> GetName() const override { return name_; }
  std::optional<std::string> GetCode() const override { return Code; }
  std::optional<int> GetStatusCode() const override { return StatusCode; }
  std::optional<std::string> GetDescription() const override { return std::nullopt; }
  std::optional<codec::Value> GetData() const override { return std::nullopt; }
  std::optional<codec::Value> GetAccessDeniedDetail() const override { return std::nullopt; }
  std::optional<int64_t> GetRetryAfter() const override { return RetryAfter; }

 private:
  std::string name_;
};

// The Retry-After header in milliseconds from `now`: delay seconds or an HTTP
// date (a date already past gives 0); nullopt for anything else.
std::optional<int64_t> RetryAfterMillis(const std::string& value, absl::Time now);

// XFR_MAX_ATTEMPTS: how many attempts a request may have in all.
inline constexpr const char* kMaxAttemptsVariable = "XFR_MAX_ATTEMPTS";
inline constexpr int kMaxAttemptsLimit = 10;
// The value of the variable: unset or empty is 1; anything but a whole number
// from 1 to kMaxAttemptsLimit throws xfr::Error naming the variable.
int ParseMaxAttempts(const std::optional<std::string>& value);

// The retries that XFR_MAX_ATTEMPTS switches on: requests sent with GET, PUT
// or DELETE (which mean the same when repeated) are sent again after a
// connection failure or a 429, 500, 502, 503 or 504 answer, up to
// `max_attempts` in all, after a jittered back-off (base 1 s, cap 20 s) or
// the answer's Retry-After (at most 20 s). A POST is never repeated: the
// service could have acted on it before the failure. nullopt for 1 attempt.
std::optional<RetryOptions> IdempotentRetries(int max_attempts);

}  // namespace xfr::pipeline
