// doctor's verdicts from made-up findings: the clock against the service's
// Date header and limit, and the meaning of each refusal of a signed read.
#include "commands/diagnosis.h"

#include <gtest/gtest.h>

namespace xfr::commands::diagnosis {
namespace {

// Each case rebuilds the local clock as now plus local_ahead and hands it to ClockRow with the
// Date text. The limit is exact: 4 min 59 s ahead is still kOk, 5 min 0 s is kWarn. A refusal
// outranks the measured offset, so 2 minutes ahead, which would otherwise pass, becomes kFail.
TEST(Diagnosis, TheClockIsJudgedByTheOffsetAndByTheServicesRefusal) {
  const absl::Time now = absl::FromCivil(absl::CivilSecond(2026, 12, 18, 8, 20, 0), absl::UTCTimeZone());
  const std::string at_now = "Fri, 18 Dec 2026 08:20:00 GMT";
  struct Case {
    std::string date;
    absl::Duration local_ahead;  // this machine's clock minus the service's
    bool refused;
    std::string result, found;
  } cases[] = {
      {at_now, absl::ZeroDuration(), false, kOk, "within a second or two"},
      {at_now, absl::Seconds(1), false, kOk, "within a second or two"},
      {at_now, absl::Minutes(4) + absl::Seconds(59), false, kOk, "4 min 59 s ahead of"},
      {at_now, absl::Minutes(5), false, kWarn, "5 min 0 s ahead of"},
      {at_now, -absl::Minutes(10), false, kWarn, "10 min 0 s behind"},
      {at_now, absl::Minutes(2), true, kFail, "the service refuses"},
      {"", absl::ZeroDuration(), false, kWarn, "no Date header"},
      {"yesterday", absl::ZeroDuration(), false, kWarn, "is no date"},
      {"", absl::ZeroDuration(), true, kFail, "told no time"},
      {"Fri, 18 Dec 2026 08:20:00 GMT\x1b[2J", absl::ZeroDuration(), false, kWarn, "\\x1b"},
  };
  for (const auto& c : cases) {
    const CheckRow row = ClockRow(c.date, now + c.local_ahead, c.refused);
    EXPECT_EQ(row.Result, c.result) << c.date << " " << c.local_ahead;
    EXPECT_NE(row.Found.find(c.found), std::string::npos) << row.Found;
    // The last case carries a raw escape byte behind a good date. Found has to show it spelled out
    // as \x1b, because a terminal would act on the byte itself.
    EXPECT_EQ(row.Found.find('\x1b'), std::string::npos);
  }
}

TEST(Diagnosis, EachRefusalOfTheSignedReadSaysWhatItMeans) {
  cli::BaseOptions settings;
  settings.AccessKeyId = "AKIDEXAMPLE7890";
  settings.Userid = "42";
  struct Case {
    // The initialisers are positional, so reordering the members of ReadOutcome changes what the
    // cases mean. Only the last case begins with false: the connection failed and the status is 0,
    // so the credentials were never judged and the row is kSkip instead of kFail.
    ReadOutcome outcome;
    std::string result, advice;
  } cases[] = {
      {{true, true, "", "", 200}, kOk, ""},
      {{true, false, "SignatureDoesNotMatch", "no", 403}, kFail, "secret does not belong"},
      {{true, false, "InvalidAccessKeyId", "no", 403}, kFail, "another account"},
      {{true, false, "RequestTimeTooSkewed", "no", 403}, kFail, "clock"},
      {{true, false, "InvalidUserId", "no", 403}, kFail, "user id"},
      {{true, false, "AccessDenied", "no", 403}, kFail, "read access"},
      {{true, false, "Forbidden", "no", 403}, kFail, "read access"},
      {{true, false, "InternalError", "boom", 500}, kFail, "service's message"},
      {{false, false, "", "connection refused", 0}, kSkip, "network rows"},
  };
  for (const auto& c : cases) {
    const CheckRow row = CredentialRow(c.outcome, settings, "cn-hangzhou");
    EXPECT_EQ(row.Result, c.result) << c.outcome.code;
    // Searching for an empty string succeeds at position 0, so the kOk case asks nothing of its
    // Advice.
    EXPECT_NE(row.Advice.find(c.advice), std::string::npos) << row.Advice;
    // Whatever the outcome, Found must not show the full access key id from the settings.
    EXPECT_EQ(row.Found.find("AKIDEXAMPLE7890"), std::string::npos) << row.Found;
  }
}

}  // namespace
}  // namespace xfr::commands::diagnosis
