#pragma once
// Typed values written as JSON without building a Value first: the text is
// exactly WriteJson(ToValueOf(v), style), nested `depth` levels deep, so a
// listing of every record is written as it is read, never held as a tree.
#include <cstddef>
#include <string>
#include <type_traits>

#include "codec/fields.h"
#include "codec/json.h"
#include "core/chunked_output.h"

namespace xfr::codec {

// The typed writer's output: text handed on to the stream between list
// elements.
using JsonOut = ChunkedOutput;

template <class T>
void AppendJsonOf(JsonOut& out, const T& v, const JsonStyle& st, int depth);

// A record as ToValue lays it out: fields in order, absent optional members
// left out unless written as null.
template <Record R>
void AppendJsonRecord(JsonOut& out, const R& r, const JsonStyle& st, int depth) {
  const bool pretty = !st.indent.empty();
  bool first = true;
  ForEachField(r, [&](const auto& d, const auto& m) {
    using M = std::decay_t<decltype(m)>;
    if constexpr (IsOptional<M>::value) {
      if (!m && !d.null_when_absent) return;
    }
    std::string& s = out.text();
    s.push_back(first ? '{' : ',');
    first = false;
    if (pretty) AppendNewLine(s, st, depth + 1);
    AppendJsonString(s, d.key, st.escape_html, st.escape_ampersand);
    s += pretty ? ": " : ":";
    AppendJsonOf(out, m, st, depth + 1);
  });
  std::string& s = out.text();
  if (first) {
    s += "{}";
    return;
  }
  if (pretty) AppendNewLine(s, st, depth);
  s.push_back('}');
}

template <class T>
void AppendJsonOf(JsonOut& out, const T& v, const JsonStyle& st, int depth) {
  const bool pretty = !st.indent.empty();
  if constexpr (std::is_same_v<T, Value>) {
    AppendJson(out.text(), v, st, depth);
  } else if constexpr (std::is_same_v<T, std::string>) {
    AppendJsonString(out.text(), v, st.escape_html, st.escape_ampersand);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.text() += v ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    out.text() += std::to_string(static_cast<long long>(v));
  } else if constexpr (IsStringMap<T>::value) {
    std::string& s = out.text();
    if (v.empty()) {
      s += "{}";
      return;
    }
    bool first = true;
    for (const auto& [key, text] : v) {
      s.push_back(first ? '{' : ',');
      first = false;
      if (pretty) AppendNewLine(s, st, depth + 1);
      AppendJsonString(s, key, st.escape_html, st.escape_ampersand);
      s += pretty ? ": " : ":";
      AppendJsonString(s, text, st.escape_html, st.escape_ampersand);
    }
    if (pretty) AppendNewLine(s, st, depth);
    s.push_back('}');
  } else if constexpr (IsVector<T>::value) {
    if (v.empty()) {
      out.text() += "[]";
      return;
    }
    for (size_t i = 0; i < v.size(); ++i) {
      out.text().push_back(i == 0 ? '[' : ',');
      if (pretty) AppendNewLine(out.text(), st, depth + 1);
      AppendJsonOf(out, v[i], st, depth + 1);
      out.Checkpoint();
    }
    if (pretty) AppendNewLine(out.text(), st, depth);
    out.text().push_back(']');
  } else if constexpr (IsOptional<T>::value) {
    if (v) AppendJsonOf(out, *v, st, depth);
    else out.text() += "null";
  } else if constexpr (std::is_pointer_v<T>) {
    // A list of records kept elsewhere, in an order of its own.
    if (v) AppendJsonOf(out, *v, st, depth);
    else out.text() += "null";
  } else {
    static_assert(Record<T>, "unsupported member type");
    AppendJsonRecord(out, v, st, depth);
  }
}

}  // namespace xfr::codec
