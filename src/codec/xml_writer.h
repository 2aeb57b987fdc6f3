#pragma once
// The XML request body writer.
#include <string>

#include "codec/value.h"

namespace xfr::codec {

// Writes a body dictionary as XML: no declaration, no attributes, no white space
// between elements, siblings in ascending key order. A list under key K becomes
// sibling elements K (null elements skipped); a nested dictionary becomes an
// element holding its own entries; a null value writes nothing. Text is the
// string itself, a number's digits or "true"/"false", with & < > as entities.
// Anything but a dictionary gives "".
std::string MapToXml(const Value& dict);

}  // namespace xfr::codec
