#pragma once
// Reading the stored resources (JSON values shaped like the service's records).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/value.h"

namespace xfr::emulator {

// The member at a path of object keys, or nullptr when any step is missing.
const codec::Value* At(const codec::Value& v, std::initializer_list<std::string_view> path);
// A text member (a number's digits count as its text); nullopt when missing.
std::optional<std::string> TextAt(const codec::Value& v, std::initializer_list<std::string_view> path);
// A boolean member given as true/false or as the text "true"/"false".
bool FlagAt(const codec::Value& v, std::initializer_list<std::string_view> path);
// A number member (digits or text); nullopt when missing or not a number.
std::optional<int64_t> IntAt(const codec::Value& v, std::initializer_list<std::string_view> path);
// The texts of a repeated element: a list of texts, or one text.
std::vector<std::string> TextsAt(const codec::Value& v, std::initializer_list<std::string_view> path);

}  // namespace xfr::emulator
