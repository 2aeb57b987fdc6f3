#pragma once
// Version-4 request signature, one named stage per function so that each can be
// checked against reference vectors and reused by anything that must verify a
// signature (the local service stand-in does). Stages take plain strings and
// maps only; the clock is a parameter, never read here.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/percent_encoding.h"

namespace xfr::gateway {

// Dictionary of header or query entries; an absent value is "not sent".
using StringMap = std::map<std::string, std::optional<std::string>>;

inline constexpr std::string_view kSignScheme = "QBK4-HMAC-SHA256";
inline constexpr std::string_view kUnsignedPayload = "UNSIGNED-PAYLOAD";
inline constexpr std::string_view kSignKeyPrefix = "corvid_v4";
inline constexpr std::string_view kSignService = "qbk";
inline constexpr std::string_view kScopeTerminator = "corvid_v4_request";
inline constexpr std::string_view kSignedHeaderPrefix = "x-qbk-";
inline constexpr std::string_view kDateHeader = "x-qbk-date";
inline constexpr std::string_view kContentSha256Header = "x-qbk-content-sha256";

// The strict encoding of texts and of paths segment by segment.
using xfr::GetEncodePath;
using xfr::PercentEncode;
// Keys (and non-empty values) strictly encoded, sorted by encoded key, "&"-joined;
// an absent or empty value leaves the bare key.
std::string BuildCanonicalizedQueryStringV4(const StringMap& query);
// "name:value\n" for every header whose lower-cased name starts with "x-qbk-" or
// is content-type/content-md5, in byte order of the names as written; values
// trimmed of blanks (not tabs).
std::string BuildCanonicalizedHeadersV4(const StringMap& headers);
// The resource path that is signed: the path, "/" for an empty one, or the
// bucket-prefixed form.
std::string GetResourcePath(std::string_view bucket_name, std::string_view pathname);
std::string BuildCanonicalRequestV4(std::string_view method, std::string_view canonical_uri,
                                    std::string_view canonical_query,
                                    std::string_view canonical_headers);
// "<date>/<region>/qbk/corvid_v4_request".
std::string BuildScopeV4(std::string_view only_date, std::string_view region_id);
std::string BuildStringToSignV4(std::string_view timestamp, std::string_view only_date,
                                std::string_view region_id,
                                std::string_view canonical_request);
// The 32-byte signing key (raw bytes).
std::string GetSignKey(std::string_view secret, std::string_view only_date,
                       std::string_view region_id);
// Hex signature of the request; the timestamp is taken from the "x-qbk-date"
// header, which must already be in place.
std::string GetSignatureV4(std::string_view bucket_name, std::string_view pathname,
                           std::string_view method, const StringMap& query,
                           const StringMap& headers, std::string_view only_date,
                           std::string_view region_id, std::string_view secret);
// YYYYMMDDThhmmssZ in UTC.
std::string GetTimestamp(std::chrono::system_clock::time_point now);
// Stores "x-qbk-date" and "x-qbk-content-sha256" in `headers` and returns the
// value of the "authorization" header.
std::string GetAuthorization(std::string_view signature_version, std::string_view bucket_name,
                             std::string_view pathname, std::string_view method,
                             const StringMap& query, StringMap& headers, std::string_view ak,
                             std::string_view secret, std::string_view region_id,
                             std::chrono::system_clock::time_point now);

}  // namespace xfr::gateway
