#include "cli/timeutil.h"

#include <cstdint>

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
  return absl::FromCivil(absl::CivilSecond(f[0], f[1], f[2], f[3], f[4], f[5]), zone);
}

absl::Time UTCStringToBeijingTime(std::string_view utc) {
  // YYYY-MM-DDThh:mm:ss, an optional fraction (".", digits), then "Z" or
  // +hh:mm / -hh:mm.
  int f[6];
  size_t pos = 0;
  std::string_view frac;
  int sign = 0, oh = 0, om = 0;
  bool ok = ReadCivil(utc, pos, 'T', f);
  if (ok && ReadChar(utc, pos, '.')) ok = !(frac = ReadDigitRun(utc, pos)).empty();
  if (ok && !ReadChar(utc, pos, 'Z')) {
    if (ReadChar(utc, pos, '+')) sign = 1;
    else if (ReadChar(utc, pos, '-')) sign = -1;
    ok = sign != 0 && ReadDigits(utc, pos, 2, oh) && ReadChar(utc, pos, ':') &&
         ReadDigits(utc, pos, 2, om) && oh <= 23 && om <= 59;
  }
  if (!ok || pos != utc.size() || !ValidCivil(f[0], f[1], f[2], f[3], f[4], f[5])) {
    throw Error("failed to parse UTC time: parsing time \"" + std::string(utc) +
                "\" as \"2006-01-02T15:04:05Z07:00\": cannot parse");
  }
  absl::Time t =
      absl::FromCivil(absl::CivilSecond(f[0], f[1], f[2], f[3], f[4], f[5]), absl::UTCTimeZone());
  t -= absl::Seconds(sign * (oh * 3600 + om * 60));
  // Nanoseconds: the first nine digits of the fraction, the rest dropped.
  int64_t nanos = 0;
  for (size_t k = 0; k < 9; ++k) nanos = nanos * 10 + (k < frac.size() ? frac[k] - '0' : 0);
  return t + absl::Nanoseconds(nanos);
}

std::string UTCStringToBeijingString(std::string_view utc, std::string_view layout) {
  absl::Time t;
  try {
    t = UTCStringToBeijingTime(utc);
  } catch (const Error&) {
    return "";
  }
  if (layout == "%Y-%m-%d %H:%M:%S") {
    // The usual layout, written directly: every lite record of a listing
    // passes here. Years of other widths are left to the formatter.
    const absl::CivilSecond c = absl::ToCivilSecond(t, DisplayZone());
    if (c.year() >= 1000 && c.year() <= 9999) {
      char buf[20];
      const int v[6] = {static_cast<int>(c.year()), c.month(), c.day(), c.hour(), c.minute(), c.second()};
      char* p = buf;
      for (int k = 0; k < 6; ++k) {
        const int width = k == 0 ? 4 : 2;
        for (int d = width - 1, x = v[k]; d >= 0; --d, x /= 10) p[d] = static_cast<char>('0' + x % 10);
        p += width;
        if (k < 5) *p++ = "-- ::"[k];
      }
      return std::string(buf, p);
    }
  }
  return absl::FormatTime(std::string(layout), t, DisplayZone());
}

std::string ParseBeijingTimeToUTCISO(std::string_view beijing) {
  auto t = ParseDateTime(beijing, DisplayZone());
  if (!t) return "";
  return absl::FormatTime("%Y-%m-%dT%H:%M:%SZ", *t, absl::UTCTimeZone());
}

}  // namespace xfr::cli
