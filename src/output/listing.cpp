#include "output/listing.h"

#include <optional>

#include <absl/time/time.h>
#include <re2/re2.h>

#include "core/error.h"
#include "core/strings.h"
#include "output/timeutil.h"

namespace xfr::cli {
namespace {

// A UTC time matched by `shape` (captures: date, clock, optional fraction). The
// fraction is kept to the nanosecond: a target half a second past a range's
// end lies outside it.
std::optional<absl::Time> ParseUtc(std::string_view text, const RE2& shape) {
  std::string date, clock, fraction;
  if (!RE2::FullMatch(text, shape, &date, &clock, &fraction)) return std::nullopt;
  auto t = ParseDateTime(date + " " + clock, absl::UTCTimeZone());
  if (!t || fraction.empty()) return t;
  fraction.resize(9, '0');  // nanoseconds; finer digits are dropped
  return *t + absl::Nanoseconds(std::stoll(fraction));
}

absl::Time ParseTarget(std::string_view text) {
  static const RE2 shape(R"((\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}:\d{2})(?:[.,](\d+))?Z)");
  auto t = ParseUtc(text, shape);
  if (!t) {
    throw Error("failed to parse the target time: \"" + std::string(text) +
                "\" is not a UTC time written as YYYY-MM-DDThh:mm:ssZ");
  }
  return *t;
}

absl::Time ParseBound(std::string_view text, std::string_view which) {
  static const RE2 shape(R"((\d{4}-\d{2}-\d{2}) (\d{2}:\d{2}:\d{2})(?:[.,](\d+))?)");
  auto t = ParseUtc(text, shape);
  if (!t) {
    throw Error("failed to parse the " + std::string(which) + " time: \"" + std::string(text) +
                "\" is not a time written as YYYY-MM-DD hh:mm:ss");
  }
  return *t;
}

}  // namespace

std::string_view MatchMode(bool jsonMode, bool liteMode) {
  if (jsonMode) return liteMode ? kListJsonLite : kListJsonDetail;
  return liteMode ? kListTextLite : kListTextDetail;
}

CreateTimeKey CreateTimeKeyOf(std::string_view text) {
  return {ParseDateTime(text, absl::UTCTimeZone()), text};
}

bool CreatedBefore(const CreateTimeKey& a, const CreateTimeKey& b) {
  // Equal times are ordered by their text too. The parse ignores fractions, so
  // otherwise "2024-01-01 00:00:00.9" and "2024-01-01 00:00:00" would tie while
  // the unparsable "2024-01-01 00:00:00.5x" sorts between them by text: no
  // consistent order, which std::sort needs to stay within bounds.
  if (a.time && b.time && *a.time != *b.time) return *a.time > *b.time;
  return a.text > b.text;
}

bool CreatedBefore(std::string_view a, std::string_view b) {
  return CreatedBefore(CreateTimeKeyOf(a), CreateTimeKeyOf(b));
}

bool NameFilter(std::string_view s, std::string_view pattern) {
  if (pattern.empty()) throw Error("pattern is not allowed to be empty");
  if (std::count(pattern.begin(), pattern.end(), '*') > 2) {
    throw Error("not allowed to use more than two * characters");
  }
  const auto first = pattern.find_first_not_of('*');
  const auto core = first == std::string_view::npos
                        ? std::string_view()
                        : pattern.substr(first, pattern.find_last_not_of('*') - first + 1);
  if (core.find('*') != std::string_view::npos) {
    throw Error("* are permitted only as prefixes or suffixes");
  }
  if (pattern == "*") return true;

  const bool any_prefix = pattern.front() == '*';
  const bool any_suffix = pattern.back() == '*';
  if (any_prefix && any_suffix) {
    const auto inner = pattern.substr(1, pattern.size() - 2);
    if (inner.empty()) throw Error("invalid pattern: \"**\" is not allowed");
    return s.find(inner) != std::string_view::npos;
  }
  if (any_prefix) return s.ends_with(pattern.substr(1));
  if (any_suffix) return s.starts_with(pattern.substr(0, pattern.size() - 1));
  return s == pattern;
}

bool CreateTimeFilter(std::string_view targetStr, std::string_view rangeStr) {
  const absl::Time target = ParseTarget(targetStr);
  for (const std::string& range : SplitAll(rangeStr, ',')) {
    const auto ends = SplitAll(range, '>');
    if (ends.size() != 2) throw Error("invalid time range format provided: " + range);
    const absl::Time start = ParseBound(ends[0], "start");
    const absl::Time end = ParseBound(ends[1], "end");
    if (start <= target && target <= end) return true;
  }
  return false;
}

}  // namespace xfr::cli
