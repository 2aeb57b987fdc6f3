#pragma once
// Small helpers shared by the emulator's parts: opaque ids and service times.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/percent_encoding.h"

namespace xfr::emulator {

// Letters and digits only, as the service's request ids and versions are.
std::string RandomId(size_t length);

// "2026-12-15T02:30:00Z": the service's time format (RFC 3339, UTC, seconds).
std::string FormatTime(std::chrono::system_clock::time_point t);
std::string NowText();

// "Fri, 18 Dec 2026 11:06:31 GMT": the form of HTTP's Date header (RFC 9110).
std::string HttpDate(std::chrono::system_clock::time_point t);

// Reads an RFC 3339 time ("2026-12-15T02:30:00Z", "2026-12-15T10:30:00+08:00",
// fractions allowed). The shape is checked first because the time library
// accepts more than the format allows. nullopt when the text is not such a time.
std::optional<std::chrono::system_clock::time_point> ParseTime(std::string_view text);

// Reads "20261215T023000Z" (the signing timestamp). nullopt when malformed.
std::optional<std::chrono::system_clock::time_point> ParseCompactTime(std::string_view text);

using xfr::PercentDecode;

}  // namespace xfr::emulator
