#pragma once
// Records describe their fields once, and every codec walks that description.
//
//   struct TunnelQos {
//     std::optional<int64_t> MaxBandwidth;
//     std::optional<int32_t> MaxQps;
//     static constexpr auto Fields() {
//       return FieldList{Field("MaxBandwidth", &TunnelQos::MaxBandwidth),
//                        Field("MaxQps", &TunnelQos::MaxQps)};
//     }
//   };
//
// A Field names the member (validation messages use it), its wire key (JSON key
// and XML element name, the member name unless .Key() says otherwise), how an
// absent member is written (left out, or null for the command output records)
// and optional rule annotations for validation.
//
// Member types the codecs understand, optional or plain:
//   std::string, bool, int32_t, int64_t, a record, std::vector of either,
//   std::map<std::string, std::string>, and codec::Value (any JSON value).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/value.h"

namespace xfr::codec {

struct Rule {
  std::string_view name;
  std::string_view value;
};

inline constexpr size_t kMaxRules = 4;

template <class R, class M>
struct FieldDesc {
  using Record = R;
  using Member = M;

  std::string_view name;
  M R::*member;
  std::string_view key;
  bool null_when_absent = false;
  std::array<Rule, kMaxRules> rules{};

  constexpr FieldDesc Key(std::string_view k) const {
    FieldDesc f = *this;
    f.key = k;
    return f;
  }
  // Written as null when absent instead of being left out.
  constexpr FieldDesc NullWhenAbsent() const {
    FieldDesc f = *this;
    f.null_when_absent = true;
    return f;
  }
  // Adds a validation rule ("require", "pattern", "maxLength", ...).
  constexpr FieldDesc With(std::string_view rule, std::string_view value) const {
    FieldDesc f = *this;
    for (auto& r : f.rules) {
      if (r.name.empty()) {
        r = Rule{rule, value};
        break;
      }
    }
    return f;
  }
  // The value of a rule the field carries, or nullopt.
  constexpr std::optional<std::string_view> RuleValue(std::string_view rule) const {
    for (const auto& r : rules)
      if (r.name == rule) return r.value;
    return std::nullopt;
  }
};

template <class R, class M>
constexpr FieldDesc<R, M> Field(std::string_view name, M R::*member) {
  return FieldDesc<R, M>{name, member, name};
}

// A record's field descriptions: a flat list, one leaf per field. A std::tuple
// would do, but its constructors weigh several thousand template instances
// on every unit that includes the records.
template <size_t I, class T>
struct FieldLeaf {
  // Made from its description, so that FieldList{a, b} initialises each leaf
  // from one value: as a plain aggregate, every leaf's braces were elided,
  // which clang warns of on every unit that includes the records.
  constexpr FieldLeaf(T v) : value(v) {}  // NOLINT: implicit on purpose
  T value;
};
template <class Seq, class... T>
struct FieldListBase;
template <size_t... I, class... T>
struct FieldListBase<std::index_sequence<I...>, T...> : FieldLeaf<I, T>... {};
template <class... T>
struct FieldList : FieldListBase<std::index_sequence_for<T...>, T...> {
  static constexpr size_t kSize = sizeof...(T);
};
template <class... T>
FieldList(T...) -> FieldList<T...>;

// The I-th field description of a list.
template <size_t I, class T>
constexpr const T& FieldAt(const FieldLeaf<I, T>& leaf) {
  return leaf.value;
}
// Calls f(desc...) with every field description of a list, in order.
template <class F, size_t... I, class... T>
constexpr decltype(auto) ApplyFields(F&& f, const FieldListBase<std::index_sequence<I...>, T...>& l) {
  return std::forward<F>(f)(static_cast<const FieldLeaf<I, T>&>(l).value...);
}

// Field(#name, &R::name) for the common case where the member is named as the field.
#define XFR_FIELD(R, name) ::xfr::codec::Field(#name, &R::name)

template <class T>
concept Record = requires { T::Fields(); };

// The field descriptions of R, made once at compile time: Fields() called
// at run time builds every description afresh, on each record visited.
template <Record R>
inline constexpr auto kFieldsOf = R::Fields();

// How many fields R has.
template <Record R>
inline constexpr size_t kFieldCount = decltype(R::Fields())::kSize;

// Calls f(desc, member) for every field of r, in declaration order.
template <Record R, class F>
constexpr void ForEachField(R& r, F&& f) {
  ApplyFields([&](const auto&... d) { (f(d, r.*(d.member)), ...); }, kFieldsOf<R>);
}
template <Record R, class F>
constexpr void ForEachField(const R& r, F&& f) {
  ApplyFields([&](const auto&... d) { (f(d, r.*(d.member)), ...); }, kFieldsOf<R>);
}

// ---- member type traits -------------------------------------------------------

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsStringMap : std::false_type {};
template <> struct IsStringMap<std::map<std::string, std::string>> : std::true_type {};

template <class T> struct Unwrap { using type = T; };
template <class T> struct Unwrap<std::optional<T>> { using type = T; };
template <class T> using UnwrapT = typename Unwrap<T>::type;

template <class T>
concept Scalar = std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                 std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>;

// ---- record -> Value ----------------------------------------------------------

template <Record R> Value ToValue(const R& r);

template <class T>
Value ToValueOf(const T& v) {
  if constexpr (std::is_same_v<T, Value>) {
    return v;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Value(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return Value(v);
  } else if constexpr (std::is_integral_v<T>) {
    return Value(static_cast<long long>(v));
  } else if constexpr (IsStringMap<T>::value) {
    return Value::FromMap(v);
  } else if constexpr (IsVector<T>::value) {
    Value a = Value::MakeArray();
    for (const auto& e : v) a.Push(ToValueOf(e));
    return a;
  } else if constexpr (IsOptional<T>::value) {
    return v ? ToValueOf(*v) : Value();
  } else {
    static_assert(Record<T>, "unsupported member type");
    return ToValue(v);
  }
}

// The record as a JSON object: fields in declaration order under their keys;
// absent optional members left out (or null where the field says so).
template <Record R>
Value ToValue(const R& r) {
  Value obj = Value::MakeObject();
  ForEachField(r, [&](const auto& d, const auto& m) {
    using M = std::decay_t<decltype(m)>;
    if constexpr (IsOptional<M>::value) {
      if (!m) {
        if (d.null_when_absent) obj.Add(std::string(d.key), Value());
        return;
      }
    }
    obj.Add(std::string(d.key), ToValueOf(m));
  });
  return obj;
}

}  // namespace xfr::codec
