#pragma once
// Reading JSON-shaped values into records, through the records' field
// descriptions, in the two ways the program needs:
//
//  * Convert(in, out): how a result dictionary becomes a typed response. Keys
//    match case-sensitively, unknown keys are ignored, null leaves an optional
//    member absent, and scalar members are read by the lenient decoders, which
//    accept numbers as text, text as numbers and so on. The first value that
//    even they reject ends the reading with an error whose text starts with the
//    decoder's name ("fuzzyBoolDecoder: unsupported bool value: yes"); what was
//    read before it stays in `out`.
//
//  * DecodeConfig(in, out) / DecodeConfigJson(text, out): how parameter and
//    configuration files are read. Keys match exactly or else without regard to
//    letter case, unknown keys are ignored, null clears an optional member, and
//    nested records are decoded into the record already there, so a file merges
//    into a pre-built request. Types are strict; a mismatch does not stop the
//    reading, but the first one is reported once everything else was read.
//
// Both read the Value directly; the results are those of writing it as JSON and
// reading that text back (invalid UTF-8 in strings becomes U+FFFD).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/fields.h"
#include "codec/type_name.h"
#include "codec/value.h"
#include "core/error.h"

namespace xfr::codec {

// ---- type names for error texts --------------------------------------------------

namespace detail {

template <class T>
std::string TypeText() {
  if constexpr (std::is_same_v<T, std::string>) return "string";
  else if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (std::is_same_v<T, int32_t>) return "int32";
  else if constexpr (std::is_same_v<T, int64_t>) return "int64";
  else if constexpr (std::is_same_v<T, Value>) return "interface {}";
  else if constexpr (IsStringMap<T>::value) return "map[string]string";
  else if constexpr (IsVector<T>::value) return "[]" + TypeText<typename T::value_type>();
  else if constexpr (IsOptional<T>::value) return "*" + TypeText<typename T::value_type>();
  else return QualifiedTypeName<T>();
}

enum class IntKind { Int32, Int64 };

struct DecodeCtx {
  bool lenient = false;  // Convert's lenient decoders, else the strict file reader
  bool steal = false;    // strings may be moved out of the source
  // Keys from the top to the member being read. Only records nest, so the depth
  // is that of the record types; deeper levels are read but not named.
  static constexpr size_t kMaxPath = 32;
  std::array<std::string_view, kMaxPath> path{};
  size_t depth = 0;
  std::string_view record;
  std::optional<std::string> saved_error;  // strict mode: the first type mismatch

  // Strict mode: remembers the first mismatch and lets the reading go on.
  void TypeMismatch(std::string_view what, const std::string& type);
  std::string Where() const;  // "Record.path.to.field" or ""
};

// Scalar readers (convert.cpp). Lenient ones throw; strict ones report through
// ctx.TypeMismatch and leave the target unchanged.
void ReadString(std::string& out, Value& v, DecodeCtx& c);
void ReadBool(bool& out, const Value& v, DecodeCtx& c);
void ReadInt(int64_t& out, const Value& v, IntKind kind, DecodeCtx& c);
// Non-scalar shape mismatches ("object expected" and the like).
void ShapeMismatch(const Value& v, char expected, const std::string& type, DecodeCtx& c);
// Index of the field whose key matches, or -1. `hint` is tried first.
int FindKey(const std::string_view* keys, size_t n, std::string_view key, size_t hint, bool fold);

template <Record R>
void DecodeRecord(R& r, Value& v, DecodeCtx& c);

template <class M>
void DecodeMember(M& m, Value& v, DecodeCtx& c) {
  if constexpr (IsOptional<M>::value) {
    if (v.IsNull()) {
      m.reset();
      return;
    }
    if (!m) m.emplace();
    DecodeMember(*m, v, c);
  } else if constexpr (std::is_same_v<M, Value>) {
    if (c.steal) m = std::move(v);
    else m = v;
  } else if constexpr (std::is_same_v<M, std::string>) {
    ReadString(m, v, c);
  } else if constexpr (std::is_same_v<M, bool>) {
    ReadBool(m, v, c);
  } else if constexpr (std::is_same_v<M, int32_t>) {
    int64_t n = m;
    ReadInt(n, v, IntKind::Int32, c);
    m = static_cast<int32_t>(n);
  } else if constexpr (std::is_same_v<M, int64_t>) {
    ReadInt(m, v, IntKind::Int64, c);
  } else if constexpr (IsStringMap<M>::value) {
    if (v.IsNull()) {
      m.clear();
      return;
    }
    if (!v.IsObject()) return ShapeMismatch(v, '{', TypeText<M>(), c);
    for (auto& member : v.AsObject()) DecodeMember(m[member.key], member.value, c);
  } else if constexpr (IsVector<M>::value) {
    if (v.IsNull()) {
      m.clear();
      return;
    }
    if (!v.IsArray()) return ShapeMismatch(v, '[', TypeText<M>(), c);
    auto& a = v.AsArray();
    m.resize(a.size());
    for (size_t i = 0; i < a.size(); ++i) DecodeMember(m[i], a[i], c);
  } else {
    static_assert(Record<M>, "unsupported member type");
    if (v.IsNull()) return;
    if (!v.IsObject()) return ShapeMismatch(v, '{', TypeText<M>(), c);
    DecodeRecord(m, v, c);
  }
}

template <Record R>
struct RecordTable {
  static constexpr size_t N = codec::kFieldCount<R>;
  using Setter = void (*)(R&, Value&, DecodeCtx&);

  template <size_t I>
  static void Set(R& r, Value& v, DecodeCtx& c) {
    constexpr auto d = codec::FieldAt<I>(R::Fields());
    if (c.depth < DecodeCtx::kMaxPath) c.path[c.depth] = d.key;
    ++c.depth;
    DecodeMember(r.*(d.member), v, c);
    --c.depth;
  }

  template <size_t... I>
  static constexpr std::array<std::string_view, N> MakeKeys(std::index_sequence<I...>) {
    return {codec::FieldAt<I>(R::Fields()).key...};
  }
  template <size_t... I>
  static constexpr std::array<Setter, N> MakeSetters(std::index_sequence<I...>) {
    return {&Set<I>...};
  }

  static constexpr std::array<std::string_view, N> keys = MakeKeys(std::make_index_sequence<N>{});
  static constexpr std::array<Setter, N> setters = MakeSetters(std::make_index_sequence<N>{});
};

template <Record R>
void DecodeRecord(R& r, Value& v, DecodeCtx& c) {
  using T = RecordTable<R>;
  const std::string_view saved_record = c.record;
  c.record = ShortTypeName<R>();
  size_t hint = 0;
  for (auto& member : v.AsObject()) {
    const int i = FindKey(T::keys.data(), T::N, member.key, hint, !c.lenient);
    if (i < 0) continue;
    T::setters[i](r, member.value, c);
    hint = static_cast<size_t>(i) + 1;
  }
  c.record = saved_record;
}

template <Record R>
void DecodeTop(R& out, Value& in, DecodeCtx& c) {
  if (in.IsNull()) return;
  if (!in.IsObject()) return ShapeMismatch(in, '{', TypeText<R>(), c);
  DecodeRecord(out, in, c);
}

[[noreturn]] void ThrowSaved(std::string text);

}  // namespace detail

// Reads a result dictionary into a response record (lenient). Throws xfr::Error.
template <Record R>
void Convert(const Value& in, R& out) {
  detail::DecodeCtx c;
  c.lenient = true;
  detail::DecodeTop(out, const_cast<Value&>(in), c);  // not modified: steal is off
}
// The same, moving strings out of `in` instead of copying them.
template <Record R>
void Convert(Value&& in, R& out) {
  detail::DecodeCtx c;
  c.lenient = true;
  c.steal = true;
  detail::DecodeTop(out, in, c);
}

// Reads a file's JSON value into `out` (strict types, case-insensitive keys,
// merging into what `out` already holds). Throws xfr::Error with a
// "json: cannot unmarshal ..." text on the first type mismatch.
template <Record R>
void DecodeConfig(const Value& in, R& out) {
  detail::DecodeCtx c;
  detail::DecodeTop(out, const_cast<Value&>(in), c);
  if (c.saved_error) detail::ThrowSaved(std::move(*c.saved_error));
}

// Parses JSON text (ParseJson's errors) and decodes it as DecodeConfig does.
Value ParseConfigJson(std::string_view text);
template <Record R>
void DecodeConfigJson(std::string_view text, R& out) {
  Value v = ParseConfigJson(text);
  detail::DecodeCtx c;
  c.steal = true;
  detail::DecodeTop(out, v, c);
  if (c.saved_error) detail::ThrowSaved(std::move(*c.saved_error));
}

}  // namespace xfr::codec
