#include "pipeline/retry.h"

#include <algorithm>

namespace xfr::pipeline {
namespace {

constexpr int64_t kFallbackDelay = 100;

// The failure of the last attempt as a base error, or nullptr.
const BaseError* AsBaseError(const std::exception_ptr& e) {
  if (!e) return nullptr;
  try {
    std::rethrow_exception(e);
  } catch (const BaseError& base) {
    // The exception object outlives this frame: the exception_ptr keeps it.
    return &base;
  } catch (...) {
    return nullptr;
  }
}

bool Matches(const RetryCondition& condition, const BaseError& failure) {
  std::string name = failure.GetName().value_or("");
  std::string code = failure.GetCode().value_or("");
  return std::find(condition.Exception.begin(), condition.Exception.end(), name) !=
             condition.Exception.end() ||
         std::find(condition.ErrorCode.begin(), condition.ErrorCode.end(), code) !=
             condition.ErrorCode.end();
}

const RetryCondition* FirstMatch(const std::vector<RetryCondition>& conditions,
                                 const BaseError& failure) {
  for (const auto& c : conditions) {
    if (Matches(c, failure)) return &c;
  }
  return nullptr;
}

}  // namespace

bool ShouldRetry(const RetryOptions* options, const RetryPolicyContext& context) {
  if (context.RetriesAttempted == 0) return true;
  if (options == nullptr || !options->Retryable) return false;
  const BaseError* failure = AsBaseError(context.Exception);
  if (failure == nullptr) return false;
  if (FirstMatch(options->NoRetryCondition, *failure) != nullptr) return false;
  const RetryCondition* decisive = FirstMatch(options->RetryCondition, *failure);
  return decisive != nullptr && context.RetriesAttempted < decisive->MaxAttempts;
}

int64_t GetBackoffDelay(const RetryOptions* options, const RetryPolicyContext& context) {
  if (context.RetriesAttempted == 0) return 0;
  if (options == nullptr || !options->Retryable) return kFallbackDelay;
  const BaseError* failure = AsBaseError(context.Exception);
  if (failure == nullptr) return kFallbackDelay;
  const RetryCondition* decisive = FirstMatch(options->RetryCondition, *failure);
  if (decisive == nullptr) return kFallbackDelay;
  if (auto* response = dynamic_cast<const ResponseError*>(failure)) {
    auto after = response->GetRetryAfter();
    if (after && *after != 0) return std::min(*after, decisive->MaxDelay);
  }
  if (!decisive->Backoff) return kFallbackDelay;
  return std::min(decisive->Backoff->GetDelayTime(context), decisive->MaxDelay);
}

}  // namespace xfr::pipeline
