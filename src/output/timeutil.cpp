#include "output/timeutil.h"

#include <cstdint>
#include <limits>

#include "core/error.h"

namespace xfr::cli {
namespace {

// These readers run once or twice for every record of a listing, so they
// scan by hand instead of through a regular expression (a tenth of the cost).

// Reads exactly `n` ASCII digits at `pos`, advancing past them.
bool ReadDigits(std::string_view s, size_t& pos, size_t n, int& out) {
  if (pos > s.size() || s.size() - pos < n) return false;
  int v = 0;
  for (size_t k = 0; k < n; ++k) {
    const char c = s[pos + k];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += n;
  out = v;
  return true;
}

bool ReadChar(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// "YYYY-MM-DD" `sep` "hh:mm:ss" at the start of `s`; fields in order.
bool ReadCivil(std::string_view s, size_t& pos, char sep, int (&f)[6]) {
  return ReadDigits(s, pos, 4, f[0]) && ReadChar(s, pos, '-') && ReadDigits(s, pos, 2, f[1]) &&
         ReadChar(s, pos, '-') && ReadDigits(s, pos, 2, f[2]) && ReadChar(s, pos, sep) &&
         ReadDigits(s, pos, 2, f[3]) && ReadChar(s, pos, ':') && ReadDigits(s, pos, 2, f[4]) &&
         ReadChar(s, pos, ':') && ReadDigits(s, pos, 2, f[5]);
}

// One or more ASCII digits at `pos`, advancing past them; the run read.
std::string_view ReadDigitRun(std::string_view s, size_t& pos) {
  const size_t from = pos;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
  return s.substr(from, pos - from);
}

bool ValidCivil(int y, int mo, int d, int h, int mi, int s) {
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59) return false;
  absl::CivilDay day(y, mo, d);
  return day.year() == y && day.month() == mo && day.day() == d;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and
// back: plain integer arithmetic, where the time library would consult a
// zone even for UTC.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

int64_t UnixSeconds(const int (&f)[6]) {
  return DaysFromCivil(f[0], f[1], f[2]) * 86400 + f[3] * 3600 + f[4] * 60 + f[5];
}

// A service timestamp taken apart: civil fields, offset east of UTC in
// seconds, and the fraction's digits.
struct UtcParts {
  int f[6];
  int offset = 0;
  std::string_view frac;
  int64_t Seconds() const { return UnixSeconds(f) - offset; }
  int64_t Nanos() const {
    // The first nine digits of the fraction, the rest dropped.
    int64_t nanos = 0;
    for (size_t k = 0; k < 9; ++k) nanos = nanos * 10 + (k < frac.size() ? frac[k] - '0' : 0);
    return nanos;
  }
};

// YYYY-MM-DDThh:mm:ss, an optional fraction (".", digits), then "Z" or
// +hh:mm / -hh:mm; the date a real one.
bool ReadUtc(std::string_view utc, UtcParts& p) {
  size_t pos = 0;
  int sign = 0, oh = 0, om = 0;
  bool ok = ReadCivil(utc, pos, 'T', p.f);
  if (ok && ReadChar(utc, pos, '.')) ok = !(p.frac = ReadDigitRun(utc, pos)).empty();
  if (ok && !ReadChar(utc, pos, 'Z')) {
    if (ReadChar(utc, pos, '+')) sign = 1;
    else if (ReadChar(utc, pos, '-')) sign = -1;
    ok = sign != 0 && ReadDigits(utc, pos, 2, oh) && ReadChar(utc, pos, ':') &&
         ReadDigits(utc, pos, 2, om) && oh <= 23 && om <= 59;
  }
  p.offset = sign * (oh * 3600 + om * 60);
  return ok && pos == utc.size() && ValidCivil(p.f[0], p.f[1], p.f[2], p.f[3], p.f[4], p.f[5]);
}

// The display zone's offset at an instant. The stretch between the zone's
// transitions around it is remembered, so that a listing's records, nearly
// all in one stretch, cost a comparison each instead of a zone lookup.
int DisplayOffsetAt(int64_t secs) {
  struct Stretch {
    int64_t from = 1, to = 0;  // [from, to): empty at first
    int offset = 0;
  };
  static thread_local Stretch known;
  if (secs >= known.from && secs < known.to) return known.offset;
  const absl::TimeZone zone = DisplayZone();
  const absl::Time t = absl::FromUnixSeconds(secs);
  const int offset = zone.At(t).offset;
  Stretch s{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), offset};
  absl::TimeZone::CivilTransition tr;
  if (zone.PrevTransition(t + absl::Seconds(1), &tr)) s.from = absl::ToUnixSeconds(zone.At(tr.to).trans);
  if (zone.NextTransition(t, &tr)) s.to = absl::ToUnixSeconds(zone.At(tr.to).trans);
  const auto offset_at = [&](int64_t x) { return zone.At(absl::FromUnixSeconds(x)).offset; };
  if (s.from <= secs && secs < s.to &&
      (s.from == std::numeric_limits<int64_t>::min() || offset_at(s.from) == offset) &&
      (s.to == std::numeric_limits<int64_t>::max() || offset_at(s.to - 1) == offset)) {
    known = s;
  }
  return offset;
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
  // YYYY-MM-DD hh:mm:ss, then an optional fraction ("." or "," and digits).
  int f[6];
  size_t pos = 0;
  if (!ReadCivil(text, pos, ' ', f)) return std::nullopt;
  if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
    ++pos;
    if (ReadDigitRun(text, pos).empty()) return std::nullopt;
  }
  if (pos != text.size() || !ValidCivil(f[0], f[1], f[2], f[3], f[4], f[5])) return std::nullopt;
  // UTC (the listings' sort key) needs no zone lookup.
  if (zone == absl::UTCTimeZone()) return absl::FromUnixSeconds(UnixSeconds(f));
  return absl::FromCivil(absl::CivilSecond(f[0], f[1], f[2], f[3], f[4], f[5]), zone);
}

absl::Time UTCStringToBeijingTime(std::string_view utc) {
  UtcParts p;
  if (!ReadUtc(utc, p)) {
    throw Error("failed to parse UTC time: parsing time \"" + std::string(utc) +
                "\" as \"2006-01-02T15:04:05Z07:00\": cannot parse");
  }
  return absl::FromUnixSeconds(p.Seconds()) + absl::Nanoseconds(p.Nanos());
}

std::string UTCStringToBeijingString(std::string_view utc, std::string_view layout) {
  UtcParts p;
  if (!ReadUtc(utc, p)) return "";
  const int64_t secs = p.Seconds();
  if (layout == "%Y-%m-%d %H:%M:%S") {
    // The usual layout, written directly: every lite record of a listing
    // passes here. Years of other widths are left to the formatter.
    const int64_t local = secs + DisplayOffsetAt(secs);
    const int64_t days = (local >= 0 ? local : local - 86399) / 86400;
    const int64_t in_day = local - days * 86400;
    int64_t year;
    int month, day;
    CivilFromDays(days, year, month, day);
    if (year >= 1000 && year <= 9999) {
      char buf[20];
      const int64_t v[6] = {year, month, day, in_day / 3600, in_day / 60 % 60, in_day % 60};
      char* out = buf;
      for (int k = 0; k < 6; ++k) {
        const int width = k == 0 ? 4 : 2;
        int64_t x = v[k];
        for (int i = width - 1; i >= 0; --i, x /= 10) out[i] = static_cast<char>('0' + x % 10);
        out += width;
        if (k < 5) *out++ = "-- ::"[k];
      }
      return std::string(buf, out);
    }
  }
  return absl::FormatTime(std::string(layout),
                          absl::FromUnixSeconds(secs) + absl::Nanoseconds(p.Nanos()), DisplayZone());
}

std::string ParseBeijingTimeToUTCISO(std::string_view beijing) {
  auto t = ParseDateTime(beijing, DisplayZone());
  if (!t) return "";
  return absl::FormatTime("%Y-%m-%dT%H:%M:%SZ", *t, absl::UTCTimeZone());
}

}  // namespace xfr::cli
