#pragma once
// The envelope a run printed last, read back from its standard output.
#include <exception>
#include <string>

#include "codec/json.h"
#include "codec/value.h"

namespace xfr::testing {

// The envelope is the last thing printed; a request trace or a question
// (written without a line feed) may come before it.
inline codec::Value LastEnvelope(const std::string& out) {
  const size_t at = out.rfind("{\n  \"Code\": ");
  if (at == std::string::npos) return {};
  try {
    return codec::ParseJson(out.substr(at));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace xfr::testing
