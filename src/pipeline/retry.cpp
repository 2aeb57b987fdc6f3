/*
 * Decides whether a failed attempt is repeated and how long to wait first, and reads the
 * Retry-After value and the attempt limit that shape this. ShouldRetry and GetBackoffDelay pick
 * the decisive condition in the same way, so the one that allows a retry also sets its delay. Both
 * expect RetriesAttempted to count the attempts already made.
 */
#include "pipeline/retry.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>

#include "core/strings.h"
#include "pipeline/transport.h"

namespace xfr::pipeline {
namespace {

// A condition that matches but names no back-off waits 100 s.
constexpr int64_t kFallbackDelay = 100'000;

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

template <class T>
bool Contains(const std::vector<T>& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The method list is a gate; past it, one hit among name, code or status is enough. A missing name
// or code is compared as an empty string.
bool Matches(const RetryCondition& condition, const BaseError& failure,
             const RetryPolicyContext& context) {
  if (!condition.Method.empty()) {
    // Without a request the method is unknown, so a condition limited to certain methods cannot
    // match.
    if (!context.HttpRequest) return false;
    if (!Contains(condition.Method, context.HttpRequest->Method.value_or("GET"))) return false;
  }
  if (Contains(condition.Exception, failure.GetName().value_or("")) ||
      Contains(condition.ErrorCode, failure.GetCode().value_or(""))) {
    return true;
  }
  auto* response = dynamic_cast<const ResponseError*>(&failure);
  auto status = response ? response->GetStatusCode() : std::nullopt;
  return status && Contains(condition.StatusCode, *status);
}

const RetryCondition* FirstMatch(const std::vector<RetryCondition>& conditions,
                                 const BaseError& failure, const RetryPolicyContext& context) {
  for (const auto& c : conditions) {
    if (Matches(c, failure, context)) return &c;
  }
  return nullptr;
}

}  // namespace

bool ShouldRetry(const RetryOptions* options, const RetryPolicyContext& context) {
  if (context.RetriesAttempted == 0) return true;
  if (options == nullptr || !options->Retryable) return false;
  const BaseError* failure = AsBaseError(context.Exception);
  if (failure == nullptr) return false;
  // A no-retry match wins over whatever the retry list says.
  if (FirstMatch(options->NoRetryCondition, *failure, context) != nullptr) return false;
  const RetryCondition* decisive = FirstMatch(options->RetryCondition, *failure, context);
  // With MaxAttempts 3, RetriesAttempted 1 and 2 pass and 3 stops, which makes three attempts in
  // all, the first included.
  return decisive != nullptr && context.RetriesAttempted < decisive->MaxAttempts;
}

int64_t GetBackoffDelay(const RetryOptions* options, const RetryPolicyContext& context) {
  if (context.RetriesAttempted == 0) return 0;
  if (options == nullptr || !options->Retryable) return kFallbackDelay;
  const BaseError* failure = AsBaseError(context.Exception);
  if (failure == nullptr) return kFallbackDelay;
  const RetryCondition* decisive = FirstMatch(options->RetryCondition, *failure, context);
  if (decisive == nullptr) return kFallbackDelay;
  // A non-zero hint from the answer replaces the back-off but is still held to MaxDelay: 60 s
  // under a limit of 20 s waits 20 s.
  if (auto* response = dynamic_cast<const ResponseError*>(failure)) {
    auto after = response->GetRetryAfter();
    if (after && *after != 0) return std::min(*after, decisive->MaxDelay);
  }
  if (!decisive->Backoff) return kFallbackDelay;
  return std::min(decisive->Backoff->GetDelayTime(context), decisive->MaxDelay);
}

FullJitterBackoff::FullJitterBackoff(int64_t base_ms, int64_t cap_ms,
                                     std::function<double()> uniform)
    : base_ms_(base_ms), cap_ms_(cap_ms), uniform_(std::move(uniform)) {
  if (!uniform_) {
    uniform_ = [] {
      static std::mutex mu;
      static std::mt19937_64 engine{std::random_device{}()};
      // One engine serves all instances that use the default, so draws take turns under the lock.
      std::lock_guard<std::mutex> lock(mu);
      return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
    };
  }
}

int64_t FullJitterBackoff::GetDelayTime(const RetryPolicyContext& context) const {
  // The window doubles from the base; past the cap (or 62 doublings) it stays.
  const int doublings = std::clamp(context.RetriesAttempted - 1, 0, 62);
  int64_t window = cap_ms_;
  // Shifting the cap down instead of the base up avoids overflow. With base 1000 and cap 20000,
  // retry 5 compares 1000 with 1250 and gets 16000; retry 6 compares it with 625 and keeps 20000.
  if (base_ms_ <= (cap_ms_ >> doublings)) window = base_ms_ << doublings;
  const double draw = std::clamp(uniform_(), 0.0, 1.0);
  // The + 1 lets the window itself be drawn; a draw of exactly 1.0 would give window + 1, which
  // min brings back.
  return std::min(window, static_cast<int64_t>(std::floor(draw * static_cast<double>(window + 1))));
}

std::optional<int64_t> RetryAfterMillis(const std::string& value, absl::Time now) {
  const std::string v(TrimSpace(value));
  if (!v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Any delay past a day is as good as "not now"; it is capped later anyway.
    if (v.size() > 6) return int64_t{86'400'000};
    // At most six digits get here, so neither the parse nor the product can overflow.
    return std::stoll(v) * 1000;
  }
  absl::Time when;
  std::string err;
  if (!absl::ParseTime("%a, %d %b %Y %H:%M:%S GMT", v, absl::UTCTimeZone(), &when, &err))
    return std::nullopt;
  // A 0 from here counts as no hint in GetBackoffDelay, which then uses the back-off.
  return std::max<int64_t>(0, absl::ToInt64Milliseconds(when - now));
}

int ParseMaxAttempts(const std::optional<std::string>& value) {
  if (!value || value->empty()) return 1;
  const bool digits = value->size() <= 2 && std::all_of(value->begin(), value->end(), [](char c) {
                        return c >= '0' && c <= '9';
                      });
  // The limit of two characters keeps stoi in range; other text becomes 0 and fails the range
  // check, so "10" is accepted and "010" refused.
  const int n = digits ? std::stoi(*value) : 0;
  if (n < 1 || n > kMaxAttemptsLimit) {
    throw Error(std::string(kMaxAttemptsVariable) + " must be a whole number of attempts from 1 to " +
                std::to_string(kMaxAttemptsLimit) + ", not \"" + *value + "\"");
  }
  return n;
}

std::optional<RetryOptions> IdempotentRetries(int max_attempts) {
  if (max_attempts <= 1) return std::nullopt;
  constexpr int64_t kBaseMs = 1'000, kCapMs = 20'000;
  RetryCondition c;
  c.MaxAttempts = max_attempts;
  c.Backoff = std::make_shared<FullJitterBackoff>(kBaseMs, kCapMs);
  c.Exception = {"ConnectionError"};
  c.StatusCode = {429, 500, 502, 503, 504};
  c.Method = {"GET", "PUT", "DELETE"};
  c.MaxDelay = kCapMs;
  return RetryOptions{.Retryable = true, .RetryCondition = {std::move(c)}};
}

}  // namespace xfr::pipeline
