/*
 * Looks up members of nested JSON values by key path and reads them leniently as text, flag,
 * integer or list. The readers all find their member through At, and IntAt goes through TextAt. A
 * missing member yields an empty result or false, not an exception.
 */
#include "values.h"

#include <charconv>

namespace xfr::emulator {

using codec::Value;

// The result points into v, so it must not outlive it; an empty path gives v itself.
const Value* At(const Value& v, std::initializer_list<std::string_view> path) {
  const Value* cur = &v;
  for (auto key : path) {
    if (!cur->IsObject()) return nullptr;
    cur = cur->Find(key);
    if (!cur) return nullptr;
  }
  return cur;
}

std::optional<std::string> TextAt(const Value& v, std::initializer_list<std::string_view> path) {
  const Value* p = At(v, path);
  if (!p) return std::nullopt;
  if (p->IsString()) return p->AsString();
  if (p->IsNumber()) return p->NumberLiteral();
  if (p->IsBool()) return std::string(p->AsBool() ? "true" : "false");
  return std::nullopt;
}

bool FlagAt(const Value& v, std::initializer_list<std::string_view> path) {
  const Value* p = At(v, path);
  if (!p) return false;
  if (p->IsBool()) return p->AsBool();
  return p->IsString() && p->AsString() == "true";
}

std::optional<int64_t> IntAt(const Value& v, std::initializer_list<std::string_view> path) {
  auto text = TextAt(v, path);
  if (!text) return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  // The whole text must be consumed: "12a" and "1.5" stop early, and a value beyond int64_t sets
  // ec.
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return n;
}

std::vector<std::string> TextsAt(const Value& v, std::initializer_list<std::string_view> path) {
  std::vector<std::string> out;
  const Value* p = At(v, path);
  if (!p) return out;
  if (p->IsArray()) {
    // Elements that aren't strings are skipped, so numbers are dropped here although TextAt
    // accepts them.
    for (const auto& e : p->AsArray())
      if (e.IsString()) out.push_back(e.AsString());
  } else if (p->IsString()) {
    out.push_back(p->AsString());
  }
  return out;
}

}  // namespace xfr::emulator
