#pragma once
// Helpers the targets share.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace xfr::fuzz {

// The pieces of `data` between NUL bytes ("" gives one empty piece).
std::vector<std::string> SplitAtNul(std::string_view data);

// Checks that `text` is one failure envelope as scripts read it: a JSON object
// holding exactly Code "fail", an int32 StatusCode and the strings LogTime,
// ErrorMsg, ErrorCode and RequestId, in that order, then one line feed.
// Returns the parsed object.
nlohmann::ordered_json CheckFailureEnvelope(const std::string& text);

}  // namespace xfr::fuzz
