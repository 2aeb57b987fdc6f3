#pragma once
// Rule checks on records. A field's description may carry rules ("require",
// "pattern", "maxLength", "minLength", "maximum", "minimum", "maxItems",
// "minItems"); Validate walks a record and its nested records in declaration
// order, applies each field's rules in that order and throws xfr::Error with the
// first violation. Absent values pass every rule but "require".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "codec/fields.h"
#include "core/error.h"

namespace xfr::codec {

namespace validate_detail {

inline constexpr std::string_view kRuleOrder[] = {"require", "pattern",  "maxLength", "minLength",
                                                  "maximum", "minimum", "maxItems",  "minItems"};

// Leaf checks (validate.cpp); each throws on a violation.
void CheckString(std::string_view field, std::string_view rule, std::string_view limit, const std::string& s);
void CheckNumber(std::string_view field, std::string_view rule, std::string_view limit, const std::string& json_text);
void CheckItems(std::string_view field, std::string_view rule, std::string_view limit, size_t count);
[[noreturn]] void Fail(std::string text);

template <class T>
void CheckLeaf(std::string_view field, std::string_view rule, std::string_view limit, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (rule == "maximum" || rule == "minimum") CheckNumber(field, rule, limit, "\"" + v + "\"");
    else CheckString(field, rule, limit, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (rule == "maximum" || rule == "minimum") CheckNumber(field, rule, limit, v ? "true" : "false");
  } else if constexpr (std::is_integral_v<T>) {
    if (rule == "maximum" || rule == "minimum") CheckNumber(field, rule, limit, std::to_string(v));
  }
}

}  // namespace validate_detail

template <Record R>
void Validate(const R& r);

namespace validate_detail {

// The check of one present value behind an optional reference (or a list
// element): a record is walked (once, on the first rule), a leaf is tested
// against the rule when the field carries it.
template <class T, class D>
void CheckReference(const D& d, std::string_view rule, const T& v) {
  if constexpr (Record<T>) {
    if (rule == kRuleOrder[0]) Validate(v);
  } else if constexpr (Scalar<T>) {
    if (rule == "maxItems" || rule == "minItems") return;
    if (auto limit = d.RuleValue(rule)) CheckLeaf(d.name, rule, *limit, v);
  }
}

template <class D, class M>
void CheckField(const D& d, const M& m) {
  for (std::string_view rule : kRuleOrder) {
    if (rule == "require" && d.RuleValue("require") && d.RuleValue("require") != std::string_view("false")) {
      if constexpr (IsOptional<M>::value) {
        if (!m) Fail(std::string(d.key) + " should be setted");
      }
    }
    if constexpr (IsOptional<M>::value) {
      if (!m) continue;
      using T = typename M::value_type;
      if constexpr (IsVector<T>::value) {
        if (rule == "maxItems" || rule == "minItems")
          if (auto limit = d.RuleValue(rule)) CheckItems(d.name, rule, *limit, m->size());
        for (const auto& e : *m) CheckReference(d, rule, e);
      } else {
        CheckReference(d, rule, *m);
      }
    }
  }
}

}  // namespace validate_detail

// The generic entry: every field, every rule, nested records recursively.
template <Record R>
void Validate(const R& r) {
  ForEachField(r, [](const auto& d, const auto& m) { validate_detail::CheckField(d, m); });
}
template <Record R>
void Validate(const std::optional<R>& r) {
  if (r) Validate(*r);
}

}  // namespace xfr::codec
