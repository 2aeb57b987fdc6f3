/*
 * Turns a value tree into two dictionary shapes: a normalised tree, and a flat map from dotted
 * names to text. Both entry points go through JsonRoundTrip, which works on its own copy, so the
 * caller's value stays unchanged. Query then flattens the normalised copy, so its names are built
 * from valid, unique keys.
 */
#include "codec/query.h"

#include <algorithm>
#include <utility>

#include "codec/json.h"

namespace xfr::codec {
namespace {

void Sanitize(Value& v) {
  switch (v.kind()) {
    case Value::Kind::String:
      if (!IsValidUtf8(v.AsString())) v = Value(ToValidUtf8(v.AsString()));
      break;
    case Value::Kind::Array:
      for (auto& e : v.AsArray()) Sanitize(e);
      break;
    case Value::Kind::Object: {
      // A generic dictionary: keys in ascending order, a later duplicate wins.
      auto& o = v.AsObject();
      for (auto& m : o) {
        if (!IsValidUtf8(m.key)) m.key = ToValidUtf8(m.key);
        Sanitize(m.value);
      }
      // Keys are repaired before the sort because two different invalid keys can become equal.
      // Stability keeps duplicates in input order, so the last one wins: b=1, a=2, b=3 ends as
      // a=2, b=3.
      std::stable_sort(o.begin(), o.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
      Value::Object unique;
      unique.reserve(o.size());
      for (auto& m : o) {
        if (!unique.empty() && unique.back().key == m.key) unique.back() = std::move(m);
        else unique.push_back(std::move(m));
      }
      o = std::move(unique);
      break;
    }
    default: break;
  }
}

void Flatten(QueryMap& out, const std::string& name, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return;
    case Value::Kind::Array: {
      const auto& a = v.AsArray();
      // A null element still uses up its number: tags [x, null, y] gives tags.1 and tags.3.
      for (size_t i = 0; i < a.size(); ++i) Flatten(out, name + "." + std::to_string(i + 1), a[i]);
      return;
    }
    case Value::Kind::Object:
      for (const auto& m : v.AsObject()) Flatten(out, name.empty() ? m.key : name + "." + m.key, m.value);
      return;
    case Value::Kind::String: out[name] = v.AsString(); return;
    case Value::Kind::Number: out[name] = v.NumberLiteral(); return;
    case Value::Kind::Bool: out[name] = v.AsBool() ? "true" : "false"; return;
  }
}

}  // namespace

Value JsonRoundTrip(Value v) {
  Sanitize(v);
  return v;
}

std::optional<Value> ParseToMap(const Value& in) {
  if (!in.IsObject()) return std::nullopt;
  return JsonRoundTrip(in);
}

QueryMap Query(const Value& filter) {
  QueryMap out;
  if (!filter.IsObject()) return out;
  const Value clean = JsonRoundTrip(filter);
  for (const auto& m : clean.AsObject()) Flatten(out, m.key, m.value);
  return out;
}

}  // namespace xfr::codec
