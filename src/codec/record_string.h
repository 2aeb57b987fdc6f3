#pragma once
// String(record): the record as JSON text, three spaces per level, absent fields
// left out, keys as on the wire.
#include <string>

#include "codec/fields.h"
#include "codec/json.h"

namespace xfr::codec {

template <Record R>
std::string String(const R& r) {
  try {
    return WriteJsonIndent(ToValue(r), "   ");
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace xfr::codec
