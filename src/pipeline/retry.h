#pragma once
// Retry policy of the attempt loop. This program never configures retries, so
// every request runs once; the rules still hold for callers that pass options.
// Conditions match against BaseError (name, code) and ResponseError (retry-after
// hint) of sdk_error.h.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

struct RetryCondition {
  int MaxAttempts = 0;
  std::shared_ptr<BackoffPolicy> Backoff;
  std::vector<std::string> Exception;  // failure names
  std::vector<std::string> ErrorCode;  // failure codes
  int64_t MaxDelay = 0;
};

struct RetryOptions {
  bool Retryable = false;
  std::vector<pipeline::RetryCondition> RetryCondition;
  std::vector<pipeline::RetryCondition> NoRetryCondition;
};

// Whether another attempt runs; the first attempt always does.
bool ShouldRetry(const RetryOptions* options, const RetryPolicyContext& context);
// Seconds to wait before the next attempt; 0 before the first one.
int64_t GetBackoffDelay(const RetryOptions* options, const RetryPolicyContext& context);

}  // namespace xfr::pipeline
