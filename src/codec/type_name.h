#pragma once
// Names of record types for error texts, taken from the compiler's own spelling.
#include <string>
#include <string_view>

namespace xfr::codec::detail {

template <class T>
constexpr std::string_view RawTypeName() {
  std::string_view p = __PRETTY_FUNCTION__;
  const auto start = p.find("T = ") + 4;
  const auto end = p.find_first_of(";]", start);
  return p.substr(start, end - start);
}

// "xfr::service::TunnelQos" -> "TunnelQos"; a record made from a template
// names itself (kTypeName).
template <class T>
constexpr std::string_view ShortTypeName() {
  if constexpr (requires { T::kTypeName; }) {
    return T::kTypeName;
  } else {
    constexpr std::string_view raw = RawTypeName<T>();
    constexpr auto pos = raw.rfind("::");
    return pos == std::string_view::npos ? raw : raw.substr(pos + 2);
  }
}

// "xfr::service::TunnelQos" -> "service.TunnelQos"
template <class T>
std::string QualifiedTypeName() {
  constexpr std::string_view full = RawTypeName<T>();
  // A record that names itself is made from a template, whose arguments hold
  // "::" of their own: its namespace is the one before them.
  constexpr bool named = requires { T::kTypeName; };
  constexpr std::string_view raw = named ? full.substr(0, full.find('<')) : full;
  const std::string_view name = named ? ShortTypeName<T>() : std::string_view();
  const auto last = raw.rfind("::");
  if (last == std::string_view::npos) return std::string(named ? name : raw);
  const auto prev = raw.rfind("::", last - 1);
  const auto ns = prev == std::string_view::npos ? raw.substr(0, last) : raw.substr(prev + 2, last - prev - 2);
  return std::string(ns) + "." + std::string(named ? name : raw.substr(last + 2));
}

}  // namespace xfr::codec::detail
