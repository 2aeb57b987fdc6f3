/*
 * Makes random ids and converts between system-clock times and three text forms, all in UTC. The
 * writers cannot fail, while the two readers match a whole-text pattern first, then the calendar
 * values, and give nullopt if either step refuses. Calls share no state but the generator inside
 * RandomId, which a mutex guards.
 */
#include "util.h"

#include <absl/time/civil_time.h>
#include <absl/time/time.h>
#include <re2/re2.h>

#include <cstdio>
#include <mutex>
#include <random>

namespace xfr::emulator {

std::string RandomId(size_t length) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mutex mu;
  static std::mt19937_64 gen{std::random_device{}()};
  std::lock_guard lock(mu);
  // Both bounds are inclusive, hence the -1: 62 characters give indices 0 to 61.
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) out.push_back(kAlphabet[pick(gen)]);
  return out;
}

std::string FormatTime(std::chrono::system_clock::time_point t) {
  // The Z is literal text, true only because the zone passed is UTC; fractions of a second are
  // dropped.
  return absl::FormatTime("%Y-%m-%dT%H:%M:%SZ", absl::FromChrono(t), absl::UTCTimeZone());
}

std::string NowText() { return FormatTime(std::chrono::system_clock::now()); }

std::string HttpDate(std::chrono::system_clock::time_point t) {
  // The names are English whatever the locale, so they are spelled out here.
  static constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const absl::CivilSecond c = absl::ToCivilSecond(absl::FromChrono(t), absl::UTCTimeZone());
  // absl counts weekdays from Monday as 0, so kDays must start with Mon; months count from 1, so
  // December (12) reads kMonths[11].
  const int weekday = static_cast<int>(absl::GetWeekday(absl::CivilDay(c)));
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[weekday],
                c.day(), kMonths[c.month() - 1], static_cast<int>(c.year()), c.hour(), c.minute(),
                c.second());
  return text;
}

std::optional<std::chrono::system_clock::time_point> ParseTime(std::string_view text) {
  static const RE2 kShape(
      R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2}))");
  if (!RE2::FullMatch(text, kShape)) return std::nullopt;
  absl::Time t;
  std::string err;
  // The pattern checks digits only, so a month of 13 passes it and is refused here.
  if (!absl::ParseTime(absl::RFC3339_full, std::string(text), &t, &err)) return std::nullopt;
  return absl::ToChronoTime(t);
}

std::optional<std::chrono::system_clock::time_point> ParseCompactTime(std::string_view text) {
  // Read field by field: the time library's %Y would swallow the whole date.
  static const RE2 kShape(R"((\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z)");
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!RE2::FullMatch(text, kShape, &y, &mo, &d, &h, &mi, &s)) return std::nullopt;
  // Month 13 of 2026 becomes January 2027, so comparing the fields afterwards exposes it.
  absl::CivilSecond civil(y, mo, d, h, mi, s);
  // The civil type normalises 13th months and 25th hours; such texts are refused.
  if (civil.year() != y || civil.month() != mo || civil.day() != d || civil.hour() != h ||
      civil.minute() != mi || civil.second() != s)
    return std::nullopt;
  return absl::ToChronoTime(absl::FromCivil(civil, absl::UTCTimeZone()));
}

}  // namespace xfr::emulator
