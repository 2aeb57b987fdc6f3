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

// "xfr::service::TunnelQos" -> "TunnelQos"
template <class T>
constexpr std::string_view ShortTypeName() {
  constexpr std::string_view raw = RawTypeName<T>();
  constexpr auto pos = raw.rfind("::");
  return pos == std::string_view::npos ? raw : raw.substr(pos + 2);
}

// "xfr::service::TunnelQos" -> "service.TunnelQos"
template <class T>
std::string QualifiedTypeName() {
  constexpr std::string_view raw = RawTypeName<T>();
  const auto last = raw.rfind("::");
  if (last == std::string_view::npos) return std::string(raw);
  const auto prev = raw.rfind("::", last - 1);
  const auto ns = prev == std::string_view::npos ? raw.substr(0, last) : raw.substr(prev + 2, last - prev - 2);
  return std::string(ns) + "." + std::string(raw.substr(last + 2));
}

}  // namespace xfr::codec::detail
