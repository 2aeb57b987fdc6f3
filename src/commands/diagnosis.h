#pragma once
// What doctor concludes from what it found: each check a row of ok, warn or
// fail (skip when an earlier failure left nothing to look at), what was
// checked, what was found and one line on what to do. The gathering lives in
// doctor.cpp; these functions only judge, so that every verdict can be tested
// from a made-up finding.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <absl/time/time.h>

#include "cli/settings.h"
#include "codec/fields.h"
#include "pipeline/transport_curl.h"

namespace xfr::commands::diagnosis {

inline constexpr const char* kOk = "ok";
inline constexpr const char* kWarn = "warn";
inline constexpr const char* kFail = "fail";
inline constexpr const char* kSkip = "skip";

struct CheckRow {
  std::string Check;
  std::string Result;  // kOk, kWarn, kFail or kSkip
  std::string Found;
  std::string Advice;  // "" when there is nothing to do

  static constexpr auto Fields() {
    using R = CheckRow;
    return codec::FieldList{codec::Field("Check", &R::Check), codec::Field("Result", &R::Result),
                            codec::Field("Found", &R::Found),
                            codec::Field("Advice", &R::Advice)};
  }
};

// The clock is worth a warning from this far off; how far the service
// tolerates is read from its answer, never assumed.
inline constexpr absl::Duration kClockWarnFrom = absl::Minutes(5);

// The service's Date header ("Fri, 18 Dec 2026 11:06:31 GMT"); nullopt when it
// is no such date.
std::optional<absl::Time> ParseHttpDate(std::string_view text);

// "4 min 12 s", "2 h 5 min", "3 s": a duration as an operator reads it.
std::string SpokenDuration(absl::Duration d);

// The clock row: the service's time from `date_header` against this machine's
// `answered_at`. `refused_for_skew`: the service refused the signed request
// as too far off in time.
CheckRow ClockRow(const std::string& date_header, absl::Time answered_at, bool refused_for_skew);

// The credentials row from the signed read's outcome: no failure (accepted),
// or the service's error code and message, or a failure that got no answer.
struct ReadOutcome {
  bool answered = false;     // the service answered (accepted or refused)
  bool accepted = false;
  std::string code;          // the service's error code when refused
  std::string message;       // the service's message, or why no answer came
  int64_t status = 0;
};
CheckRow CredentialRow(const ReadOutcome& outcome, const cli::BaseOptions& settings,
                       const std::string& region);

// The network rows of one observed exchange: proxy, name resolution,
// connection, TLS, certificate. `proxy_reason` says why that proxy (or none)
// was chosen; `roots` which certificates are trusted.
std::vector<CheckRow> NetworkRows(const pipeline::ConnectionFacts& facts,
                                  const std::string& protocol, const std::string& host,
                                  const std::string& proxy_reason, const std::string& roots);

}  // namespace xfr::commands::diagnosis
