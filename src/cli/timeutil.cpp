#include "cli/timeutil.h"

#include <re2/re2.h>

#include "core/error.h"

namespace xfr::cli {
namespace {

int Num(const std::string& s) { return std::stoi(s); }

bool ValidCivil(int y, int mo, int d, int h, int mi, int s) {
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59) return false;
  absl::CivilDay day(y, mo, d);
  return day.year() == y && day.month() == mo && day.day() == d;
}

}  // namespace

absl::TimeZone DisplayZone() {
  static const absl::TimeZone zone = [] {
    absl::TimeZone tz;
    if (absl::LoadTimeZone("Asia/Shanghai", &tz)) return tz;
    return absl::FixedTimeZone(28800);
  }();
  return zone;
}

std::optional<absl::Time> ParseDateTime(std::string_view text, absl::TimeZone zone) {
  static const RE2 re(R"((\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})(?:[.,]\d+)?)");
  std::string y, mo, d, h, mi, s;
  if (!RE2::FullMatch(text, re, &y, &mo, &d, &h, &mi, &s)) return std::nullopt;
  if (!ValidCivil(Num(y), Num(mo), Num(d), Num(h), Num(mi), Num(s))) return std::nullopt;
  return absl::FromCivil(absl::CivilSecond(Num(y), Num(mo), Num(d), Num(h), Num(mi), Num(s)),
                         zone);
}

absl::Time UTCStringToBeijingTime(std::string_view utc) {
  static const RE2 re(
      R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|([+-])(\d{2}):(\d{2})))");
  std::string y, mo, d, h, mi, s, frac, zone, sign, oh, om;
  if (!RE2::FullMatch(utc, re, &y, &mo, &d, &h, &mi, &s, &frac, &zone, &sign, &oh, &om) ||
      !ValidCivil(Num(y), Num(mo), Num(d), Num(h), Num(mi), Num(s)) ||
      (zone != "Z" && (Num(oh) > 23 || Num(om) > 59))) {
    throw Error("failed to parse UTC time: parsing time \"" + std::string(utc) +
                "\" as \"2006-01-02T15:04:05Z07:00\": cannot parse");
  }
  int offset = 0;
  if (zone != "Z") offset = (sign == "-" ? -1 : 1) * (Num(oh) * 3600 + Num(om) * 60);
  absl::Time t = absl::FromCivil(
      absl::CivilSecond(Num(y), Num(mo), Num(d), Num(h), Num(mi), Num(s)), absl::UTCTimeZone());
  t -= absl::Seconds(offset);
  if (frac.size() > 1) {
    std::string digits = frac.substr(1, 9);
    digits.resize(9, '0');
    t += absl::Nanoseconds(std::stoll(digits));
  }
  return t;
}

std::string UTCStringToBeijingString(std::string_view utc, std::string_view layout) {
  try {
    return absl::FormatTime(std::string(layout), UTCStringToBeijingTime(utc), DisplayZone());
  } catch (const Error&) {
    return "";
  }
}

std::string ParseBeijingTimeToUTCISO(std::string_view beijing) {
  auto t = ParseDateTime(beijing, DisplayZone());
  if (!t) return "";
  return absl::FormatTime("%Y-%m-%dT%H:%M:%SZ", *t, absl::UTCTimeZone());
}

}  // namespace xfr::cli
