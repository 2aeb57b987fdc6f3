/*
 * Builds, searches and edits objects, whose members sit in a plain vector, so a lookup is a linear
 * scan. AsObject throws std::bad_variant_access when the value is of another kind.
 */
#include "codec/value.h"

namespace xfr::codec {

Value Value::Number(std::string literal) {
  Value v;
  v.v_ = NumberText{std::move(literal)};
  return v;
}

Value Value::FromMap(const std::map<std::string, std::string>& m) {
  Value v = MakeObject();
  for (const auto& [k, s] : m) v.Add(k, Value(s));
  return v;
}

Value Value::FromMap(const std::map<std::string, std::optional<std::string>>& m) {
  Value v = MakeObject();
  // A key without a value stays in the object as null.
  for (const auto& [k, s] : m) v.Add(k, s ? Value(*s) : Value());
  return v;
}

const Value* Value::Find(std::string_view key) const {
  const auto& obj = AsObject();
  for (auto it = obj.rbegin(); it != obj.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

Value* Value::Find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value&>(*this).Find(key));
}

// The returned reference holds only until the next Add, which may move the members.
Value& Value::Add(std::string key, Value v) {
  auto& obj = AsObject();
  obj.push_back(Member{std::move(key), std::move(v)});
  return obj.back().value;
}

Value& Value::Set(std::string key, Value v) {
  // Overwriting in place keeps the member's position in the written order.
  if (Value* existing = Find(key)) {
    *existing = std::move(v);
    return *existing;
  }
  return Add(std::move(key), std::move(v));
}

bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

}  // namespace xfr::codec
