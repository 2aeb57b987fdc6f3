#pragma once
// The names retry-job gives what it creates: a base name, "-retry-" and the
// local time of the run as YYYYMMDD-hhmmss. A name that already ends in such a
// suffix has it replaced, so a chain of retries does not stack suffixes.
#include <absl/time/time.h>

#include <string>
#include <string_view>

namespace xfr::commands {

// The run's timestamp in generated names, local time in `zone`.
std::string RetryTimestamp(absl::Time now, absl::TimeZone zone);

// `s` without a trailing "-retry-YYYYMMDD-hhmmss" whose digits are a valid
// local time in `zone` (the zone it was written in) not later than `now`;
// otherwise `s` unchanged.
std::string RemoveLastRetrySuffix(std::string_view s, absl::Time now, absl::TimeZone zone);

// The retry name of `base`: its old suffix removed, cut to at most 41 bytes
// on a character boundary (CutUtf8) when `auto_truncate` is set (so the result
// fits 63 bytes), then "-retry-" and `timestamp`.
//
// When that name is taken (two retries in one second of jobs that read the
// same address), try `n` of a free name appends "-n" for n from 2 on; with
// `auto_truncate` the base is cut shorter by the length of that ending, so
// that the name still fits 63 bytes. Try 1 is the retry name itself.
std::string GetRetrySrcAddrOrJobName(std::string_view base, std::string_view timestamp,
                                     bool auto_truncate, absl::Time now, absl::TimeZone zone,
                                     int try_number = 1);

}  // namespace xfr::commands
