#pragma once
// Percent-encoding of paths and query texts. The request signature and the URL
// that carries the request must encode a path the same way, or the service
// reads back other names than the ones that were signed; both use these.
#include <optional>
#include <string>
#include <string_view>

namespace xfr {

// Strict encoding: unreserved bytes (A-Z a-z 0-9 - _ . ~) stay, all others %XX
// with upper-case hexadecimal digits; a blank is %20 and a slash %2F.
std::string PercentEncode(std::string_view text);
// Strict encoding of every "/"-separated segment; the slashes stay.
std::string GetEncodePath(std::string_view path);
// Form encoding: unreserved bytes stay, a blank is "+", all else %XX.
std::string FormEncode(std::string_view text);
// Undoes either encoding ("%20" -> " "; with plus_as_space also "+" -> " ").
// nullopt for a "%" not followed by two hexadecimal digits.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_as_space);

}  // namespace xfr
