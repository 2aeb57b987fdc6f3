#pragma once
// Conversions between the service's UTC timestamps and the display time zone
// (UTC+8, "Asia/Shanghai"), in which users read and write times.
#include <optional>
#include <string>
#include <string_view>

#include <absl/time/time.h>

namespace xfr::cli {

// "Asia/Shanghai" from the zone database, or a fixed +08:00 zone when missing.
absl::TimeZone DisplayZone();

// An RFC 3339 timestamp (optional fraction, "Z" or a numeric offset) as an
// instant; throws xfr::Error "failed to parse UTC time: ..." otherwise.
absl::Time UTCStringToBeijingTime(std::string_view utc);
// The instant formatted in the display zone (default layout YYYY-MM-DD
// hh:mm:ss, given as an absl/strftime format); "" when it does not parse.
std::string UTCStringToBeijingString(std::string_view utc,
                                     std::string_view layout = "%Y-%m-%d %H:%M:%S");
// "YYYY-MM-DD hh:mm:ss" read in the display zone, written as the UTC instant
// "YYYY-MM-DDThh:mm:ssZ"; "" when it does not parse.
std::string ParseBeijingTimeToUTCISO(std::string_view beijing);

// Strict "YYYY-MM-DD hh:mm:ss" (an optional fraction after the seconds is
// accepted and dropped) read as a civil time in `zone`; nullopt when malformed
// or out of range (month 13, hour 24, February 30, ...).
std::optional<absl::Time> ParseDateTime(std::string_view text, absl::TimeZone zone);

}  // namespace xfr::cli
