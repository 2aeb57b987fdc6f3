#include <gtest/gtest.h>

#include "core/error.h"
#include "output/timeutil.h"

namespace xfr::cli {
namespace {

TEST(TimeUtil, ConvertsBetweenUtcAndTheDisplayZone) {
  struct Case {
    std::string utc, display;
  };
  const std::vector<Case> cases = {
      {"2024-06-26T16:30:00Z", "2024-06-27 00:30:00"},
      {"2024-06-26T16:30:00.123456Z", "2024-06-27 00:30:00"},
      {"2024-06-26T18:30:00+02:00", "2024-06-27 00:30:00"},
      {"2024-12-31T23:59:59-01:00", "2025-01-01 08:59:59"},
      {"2024-06-26 16:30:00", ""},
      {"2024-13-01T00:00:00Z", ""},
      {"2023-02-29T00:00:00Z", ""},
      {"", ""},
      // Offsets: hours up to 23, minutes up to 59, both two digits.
      {"2024-06-26T16:30:00+23:59", "2024-06-26 00:31:00"},
      {"2024-06-26T16:30:00+24:00", ""},
      {"2024-06-26T16:30:00+01:60", ""},
      {"2024-06-26T16:30:00+0100", ""},
      {"2024-06-26T16:30:00", ""},
      // A fraction needs digits and only "." introduces it here.
      {"2024-06-26T16:30:00.Z", ""},
      {"2024-06-26T16:30:00,5Z", ""},
      {"2024-06-26T16:30:00.9999999999Z", "2024-06-27 00:30:00"},
      // Nothing before or after, ASCII digits only.
      {" 2024-06-26T16:30:00Z", ""},
      {"2024-06-26T16:30:00Zx", ""},
      {"2024-06-26T16:30:0\xd9\xa0Z", ""},
      {"2024-06-26t16:30:00Z", ""},
      // A year of five digits once shifted is written by the formatter.
      {"9999-12-31T16:00:00Z", "10000-01-01 00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(UTCStringToBeijingString(c.utc), c.display) << c.utc;
  EXPECT_THROW(UTCStringToBeijingTime("nope"), Error);
  // The fraction's first nine digits are kept.
  EXPECT_EQ(UTCStringToBeijingTime("2024-06-26T16:30:00.1234567891Z") -
                UTCStringToBeijingTime("2024-06-26T16:30:00Z"),
            absl::Nanoseconds(123456789));
  EXPECT_EQ(UTCStringToBeijingString("2024-06-26T16:30:00Z", "%H:%M"), "00:30");
}

// The display conversion does its own calendar arithmetic and remembers the
// zone's offset between transitions: it must agree with the zone database
// at every transition (and the seconds around it) and across centuries,
// whichever way the instants come.
TEST(TimeUtil, DisplayTimesAgreeWithTheZoneDatabase) {
  const absl::TimeZone zone = DisplayZone();
  const absl::TimeZone utc = absl::UTCTimeZone();
  const absl::TimeZone india = absl::FixedTimeZone(5 * 3600 + 1800);
  std::vector<absl::Time> instants;
  const absl::Time end = absl::FromCivil(absl::CivilSecond(2150, 1, 1, 0, 0, 0), utc);
  absl::Time t = absl::FromCivil(absl::CivilSecond(1850, 1, 1, 0, 0, 0), utc);
  absl::TimeZone::CivilTransition tr;
  while (t < end && zone.NextTransition(t, &tr)) {
    t = zone.At(tr.to).trans;
    for (int d : {-3601, -1, 0, 1, 3600}) instants.push_back(t + absl::Seconds(d));
  }
  for (absl::Time x = absl::FromCivil(absl::CivilSecond(1880, 1, 1, 0, 0, 0), utc); x < end;
       x += absl::Hours(79) + absl::Minutes(13) + absl::Seconds(7)) {
    instants.push_back(x);
  }
  std::vector<std::string> wrong;
  auto check = [&](absl::Time x) {
    const std::string want = absl::FormatTime("%Y-%m-%d %H:%M:%S", x, zone);
    for (const std::string& text : {absl::FormatTime("%Y-%m-%dT%H:%M:%SZ", x, utc),
                                    absl::FormatTime("%Y-%m-%dT%H:%M:%S.25%Ez", x, india)}) {
      const std::string got = UTCStringToBeijingString(text);
      if (got != want && wrong.size() < 10) wrong.push_back(text + " gave " + got + ", want " + want);
    }
    if (UTCStringToBeijingTime(absl::FormatTime("%Y-%m-%dT%H:%M:%SZ", x, utc)) != x && wrong.size() < 10)
      wrong.push_back("instant of " + absl::FormatTime(x, utc));
  };
  for (absl::Time x : instants) check(x);
  for (auto it = instants.rbegin(); it != instants.rend(); ++it) check(*it);
  EXPECT_TRUE(wrong.empty()) << testing::PrintToString(wrong);
}

TEST(TimeUtil, ParseBeijingTimeToUTCISO) {
  struct Case {
    std::string display, utc;
  };
  const std::vector<Case> cases = {
      {"2024-06-27 00:30:00", "2024-06-26T16:30:00Z"},
      {"2024-01-01 08:00:00", "2024-01-01T00:00:00Z"},
      {"2024-02-01 00:00:00", "2024-01-31T16:00:00Z"},
      {"2024-02-30 00:00:00", ""},
      {"2024-01-01 24:00:00", ""},
      {"2024-1-01 00:00:00", ""},
      {"2024-01-01T00:00:00", ""},
      {"", ""},
      // A fraction after the seconds ("." or ",", digits) is dropped.
      {"2024-01-01 08:00:00.5", "2024-01-01T00:00:00Z"},
      {"2024-01-01 08:00:00,25", "2024-01-01T00:00:00Z"},
      {"2024-01-01 08:00:00.", ""},
      {"2024-01-01 08:00:00.5x", ""},
      {"2024-01-01 08:00:00 ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseBeijingTimeToUTCISO(c.display), c.utc) << c.display;
}

}  // namespace
}  // namespace xfr::cli
