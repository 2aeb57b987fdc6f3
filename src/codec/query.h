#pragma once
// Turning request records into the generic dictionaries the pipeline sends: the
// body dictionary (ParseToMap) and the flat text query (Query).
#include <map>
#include <optional>
#include <string>

#include "codec/fields.h"
#include "codec/value.h"

namespace xfr::codec {

// The value as it reads back from its JSON text into generic dictionaries:
// strings hold valid UTF-8, object keys are sorted and unique (a later
// duplicate wins).
Value JsonRoundTrip(Value v);

// A dictionary of the record's present fields under their keys (sorted), numbers
// kept as their digits. Absent when the input is absent or not a JSON object.
std::optional<Value> ParseToMap(const Value& in);
template <Record R>
std::optional<Value> ParseToMap(const R& in) {
  return ParseToMap(ToValue(in));
}
template <Record R>
std::optional<Value> ParseToMap(const std::optional<R>& in) {
  if (!in) return std::nullopt;
  return ParseToMap(*in);
}

using QueryMap = std::map<std::string, std::optional<std::string>>;

// Flattens a dictionary to text: a list under k gives k.1, k.2, ...; a nested
// dictionary gives k.key; null entries are left out; numbers keep their digits,
// booleans read "true"/"false".
QueryMap Query(const Value& filter);
template <Record R>
QueryMap Query(const R& filter) {
  return Query(ToValue(filter));
}

}  // namespace xfr::codec
