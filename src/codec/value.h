#pragma once
// A dynamic JSON-shaped value: what the pipeline's dictionaries, the envelope's
// "Data" member and the generic XML reading are made of. Numbers keep the digits
// they were written with, so 64-bit integers never pass through a double.
// Objects keep their members in insertion order: records insert in declaration
// order, dictionaries (std::map) in ascending key order, which is exactly how the
// JSON writer must lay them out.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace xfr::codec {

class Value;

struct Member;

class Value {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;

  // Defined below, once Member is complete: clang instantiates the variant's
  // special members at the first constructor body it meets.
  Value();  // null
  Value(std::nullptr_t);
  Value(bool b);
  Value(const char* s);
  Value(std::string s);
  Value(std::string_view s);
  Value(int v);
  Value(long v);
  Value(long long v);
  Value(unsigned v);
  Value(unsigned long v);
  Value(unsigned long long v);
  Value(Array a);
  Value(Object o);

  // A number given by its literal text (as read from JSON or XML).
  static Value Number(std::string literal);
  static Value MakeArray();
  static Value MakeObject();
  // A dictionary: members in ascending byte order of their keys.
  static Value FromMap(const std::map<std::string, std::string>& m);
  static Value FromMap(const std::map<std::string, std::optional<std::string>>& m);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return kind() == Kind::Null; }
  bool IsBool() const { return kind() == Kind::Bool; }
  bool IsNumber() const { return kind() == Kind::Number; }
  bool IsString() const { return kind() == Kind::String; }
  bool IsArray() const { return kind() == Kind::Array; }
  bool IsObject() const { return kind() == Kind::Object; }

  bool AsBool() const { return std::get<bool>(v_); }
  // The number's literal text.
  const std::string& NumberLiteral() const { return std::get<NumberText>(v_).text; }
  const std::string& AsString() const { return std::get<std::string>(v_); }
  std::string& AsString() { return std::get<std::string>(v_); }
  const Array& AsArray() const { return std::get<Array>(v_); }
  Array& AsArray() { return std::get<Array>(v_); }
  const Object& AsObject() const { return std::get<Object>(v_); }
  Object& AsObject() { return std::get<Object>(v_); }

  // Object access. Find returns the last member with that key (a later duplicate
  // wins, as in every JSON reader we mimic), or nullptr.
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  // Appends a member (no duplicate check: callers build objects once).
  Value& Add(std::string key, Value v);
  // Replaces the member with that key, or appends it.
  Value& Set(std::string key, Value v);

  void Push(Value v);

  friend bool operator==(const Value& a, const Value& b);

 private:
  struct NumberText {
    std::string text;
    friend bool operator==(const NumberText&, const NumberText&) = default;
  };
  std::variant<std::monostate, bool, NumberText, std::string, Array, Object> v_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : v_(b) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(std::string_view s) : v_(std::string(s)) {}
inline Value::Value(int v) : v_(NumberText{std::to_string(v)}) {}
inline Value::Value(long v) : v_(NumberText{std::to_string(v)}) {}
inline Value::Value(long long v) : v_(NumberText{std::to_string(v)}) {}
inline Value::Value(unsigned v) : v_(NumberText{std::to_string(v)}) {}
inline Value::Value(unsigned long v) : v_(NumberText{std::to_string(v)}) {}
inline Value::Value(unsigned long long v) : v_(NumberText{std::to_string(v)}) {}
inline Value::Value(Array a) : v_(std::move(a)) {}
inline Value::Value(Object o) : v_(std::move(o)) {}
inline Value Value::MakeArray() { return Value(Array{}); }
inline Value Value::MakeObject() { return Value(Object{}); }
inline void Value::Push(Value v) { AsArray().push_back(std::move(v)); }

}  // namespace xfr::codec
