/*
 * Two small records pair JSON keys with member pointers in their Fields() lists, and ToValue walks
 * such a list in order to build the value that WriteJson prints. Inner sits inside Outer, so one
 * conversion covers nesting, a renamed key and absent members. Rules chained onto a field are read
 * back at compile time.
 */
#include "codec/fields.h"

#include <gtest/gtest.h>

#include "codec/json.h"

namespace xfr::codec {
namespace {

struct Inner {
  std::optional<int64_t> Big;
  std::optional<int32_t> Small;
  static constexpr auto Fields() {
    return ::xfr::codec::FieldList{Field("Big", &Inner::Big), Field("Small", &Inner::Small)};
  }
};

struct Outer {
  std::optional<std::string> Name;
  std::optional<bool> Force;
  std::optional<Inner> Qos;
  std::optional<std::vector<std::string>> Regex;
  std::optional<std::string> Marker;
  std::string Plain;
  static constexpr auto Fields() {
    return ::xfr::codec::FieldList{Field("Name", &Outer::Name), Field("Force", &Outer::Force).Key("forceDelete"),
                      Field("Qos", &Outer::Qos), Field("Regex", &Outer::Regex),
                      Field("Marker", &Outer::Marker).NullWhenAbsent(), Field("Plain", &Outer::Plain)};
  }
};

TEST(Fields, ToValueWalksTheDescription) {
  Outer o;
  o.Force = false;
  o.Qos = Inner{};
  o.Qos->Big = INT64_MAX;
  o.Regex = std::vector<std::string>{"a", ""};
  // Name and Small are unset and vanish, while Marker, also unset, is written as null because of
  // NullWhenAbsent. Plain is no optional, so its empty text still appears.
  EXPECT_EQ(WriteJson(ToValue(o)),
            R"({"forceDelete":false,"Qos":{"Big":9223372036854775807},"Regex":["a",""],"Marker":null,"Plain":""})");
}

TEST(Fields, RulesAreCarriedOnTheDescription) {
  constexpr auto f = Field("Name", &Outer::Name).With("maxLength", "3").With("require", "true");
  static_assert(f.RuleValue("maxLength") == std::string_view("3"));
  static_assert(f.RuleValue("require") == std::string_view("true"));
  static_assert(!f.RuleValue("pattern"));
  EXPECT_EQ(f.key, "Name");
}

}  // namespace
}  // namespace xfr::codec
