#pragma once
// Reading a member of a parsed JSON value in tests, by dotted path
// ("Data.TunnelQos.MaxQps", "ImportJob.0.Name" with list positions).
#include <sstream>
#include <string>

#include "codec/json.h"
#include "codec/value.h"

namespace xfr::testing {

// As text: strings as they are, numbers as written, anything else as compact
// JSON, "<missing>" when the path leads nowhere.
inline std::string Member(const codec::Value& v, const std::string& path) {
  const codec::Value* cur = &v;
  std::stringstream ss(path);
  std::string part;
  while (cur && std::getline(ss, part, '.')) {
    if (cur->IsArray()) {
      const bool index = !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
      const size_t i = index ? std::stoul(part) : cur->AsArray().size();
      cur = i < cur->AsArray().size() ? &cur->AsArray()[i] : nullptr;
    } else {
      cur = cur->IsObject() ? cur->Find(part) : nullptr;
    }
  }
  if (!cur) return "<missing>";
  if (cur->IsString()) return cur->AsString();
  if (cur->IsNumber()) return cur->NumberLiteral();
  return codec::WriteJson(*cur);
}

}  // namespace xfr::testing
