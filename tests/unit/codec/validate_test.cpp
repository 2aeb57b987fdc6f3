/*
 * Validate walks a record's Fields() list and throws Error at the first broken rule, and ErrorOf
 * turns that into text the tests can compare. Leaf carries the different kinds of rule, Outer
 * nests it directly and in a list to show order and descent, and BadLimits holds limits that
 * cannot be applied. The last test fills service records with empty values to show that no rule
 * stops them.
 */
#include "codec/validate.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "service/records.h"

namespace xfr::codec {
namespace {

struct Leaf {
  std::optional<std::string> Name;
  std::optional<std::string> Code;
  std::optional<int32_t> MaxQps;
  std::optional<int64_t> Floor;
  // The rules here work on two levels: minItems and maxItems bound the list, while maxLength
  // bounds the text of its elements.
  std::optional<std::vector<std::string>> Tags;
  std::optional<std::string> JobName;
  static constexpr auto Fields() {
    using R = Leaf;
    return ::xfr::codec::FieldList{XFR_FIELD(R, Name).With("minLength", "1").With("maxLength", "3"),
                      XFR_FIELD(R, Code).With("pattern", "[a-z]+[0-9]?"),
                      XFR_FIELD(R, MaxQps).With("maximum", "10"),
                      XFR_FIELD(R, Floor).With("minimum", "-1.5"),
                      XFR_FIELD(R, Tags).With("maxItems", "2").With("minItems", "1").With("maxLength", "2"),
                      XFR_FIELD(R, JobName).Key("jobName").With("require", "true")};
  }
};

struct Outer {
  std::optional<std::string> First;
  std::optional<Leaf> Inner;
  std::optional<std::vector<Leaf>> Items;
  static constexpr auto Fields() {
    using R = Outer;
    return ::xfr::codec::FieldList{XFR_FIELD(R, First).With("require", "true").With("maxLength", "2"), XFR_FIELD(R, Inner),
                      XFR_FIELD(R, Items).With("minItems", "1")};
  }
};

// Each limit is unusable in its own way: x is no number, maximum is set on a text, and the pattern
// has an unclosed group.
struct BadLimits {
  std::optional<std::string> S;
  std::optional<std::string> Text;
  std::optional<std::string> P;
  static constexpr auto Fields() {
    using R = BadLimits;
    return ::xfr::codec::FieldList{XFR_FIELD(R, S).With("maxLength", "x"), XFR_FIELD(R, Text).With("maximum", "3"),
                      XFR_FIELD(R, P).With("pattern", "(")};
  }
};

// JobName is the only required field of Leaf, so setting it gives the smallest record that passes;
// a case then changes what it wants to test.
Leaf Valid() {
  Leaf l;
  l.JobName = "j";
  return l;
}

// An empty result stands for a pass. Only Error is caught, so an exception of another type escapes
// and fails the test.
std::string ErrorOf(auto&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.Text();
  }
  return "";
}

// Length means characters: three two-byte letters take six bytes and still pass a maxLength of 3.
// An element's violation is reported under the list's name, so "long" in Tags gives a length of 4
// for Tags although the list has only two items.
TEST(Validate, MessagesPerRule) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*set)(Leaf&);
    std::string error;  // "" passes
  } cases[] = {
      {"absent fields pass every rule but require", [](Leaf& l) { l = Leaf{}; l.JobName = "j"; }, ""},
      {"require names the key", [](Leaf& l) { l.JobName.reset(); }, "jobName should be setted"},
      {"present empty string counts as set", [](Leaf& l) { l.JobName = ""; }, ""},
      {"minLength on empty", [](Leaf& l) { l.Name = ""; }, "The length of Name is 0 which is less than 1"},
      {"maxLength counts characters", [](Leaf& l) { l.Name = "\xC3\xA9\xC3\xA9\xC3\xA9"; }, ""},
      {"maxLength", [](Leaf& l) { l.Name = "abcd"; }, "The length of Name is 4 which is more than 3"},
      {"pattern is anchored", [](Leaf& l) { l.Code = "abc1x"; }, "abc1x is not matched [a-z]+[0-9]?"},
      {"pattern match", [](Leaf& l) { l.Code = "abc1"; }, ""},
      {"pattern skips empty", [](Leaf& l) { l.Code = ""; }, ""},
      {"maximum", [](Leaf& l) { l.MaxQps = 11; }, "The size of MaxQps is 11.000000 which is greater than 10.000000"},
      {"maximum bound", [](Leaf& l) { l.MaxQps = 10; }, ""},
      {"minimum", [](Leaf& l) { l.Floor = -2; }, "The size of Floor is -2.000000 which is less than -1.500000"},
      {"maxItems", [](Leaf& l) { l.Tags = std::vector<std::string>{"a", "b", "c"}; },
       "The length of Tags is 3 which is more than 2"},
      {"minItems", [](Leaf& l) { l.Tags = std::vector<std::string>{}; }, "The length of Tags is 0 which is less than 1"},
      {"element rules", [](Leaf& l) { l.Tags = std::vector<std::string>{"ok", "long"}; },
       "The length of Tags is 4 which is more than 2"},
  };
  for (const auto& c : cases) {
    Leaf l = Valid();
    c.set(l);
    EXPECT_EQ(ErrorOf([&] { Validate(l); }), c.error) << c.what;
  }
}

TEST(Validate, FirstViolationInFieldOrderAndNesting) {
  Outer o;
  o.First = "abc";
  o.Inner = Leaf{};  // require fails inside, but First comes first
  EXPECT_EQ(ErrorOf([&] { Validate(o); }), "The length of First is 3 which is more than 2");
  // Two characters are exactly the limit, so the check moves on into Inner, where JobName is
  // missing.
  o.First = "ab";
  EXPECT_EQ(ErrorOf([&] { Validate(o); }), "jobName should be setted");
  o.Inner = Valid();
  o.Items = std::vector<Leaf>{Valid(), Valid()};
  (*o.Items)[1].MaxQps = 99;
  // Only the second item is bad, and the message carries neither its index nor a path.
  EXPECT_EQ(ErrorOf([&] { Validate(o); }), "The size of MaxQps is 99.000000 which is greater than 10.000000");
  // A list that is present but empty is still measured against minItems; an absent one would pass.
  o.Items = std::vector<Leaf>{};
  EXPECT_EQ(ErrorOf([&] { Validate(o); }), "The length of Items is 0 which is less than 1");
  // An empty optional record passes as a whole, even though First is required inside it.
  EXPECT_EQ(ErrorOf([&] { Validate(std::optional<Outer>{}); }), "");
}

TEST(Validate, BadLimitsAndValuesReportTheParserError) {
  BadLimits b;
  b.S = "x";
  EXPECT_EQ(ErrorOf([&] { Validate(b); }), R"(parsing "x": invalid syntax)");
  // With S absent its bad limit no longer matters, which lets the check reach Text.
  b.S.reset();
  b.Text = "abc";
  // The quotes inside the message show that the number parser was given abc in its quoted form.
  EXPECT_EQ(ErrorOf([&] { Validate(b); }), R"(parsing "\"abc\"": invalid syntax)");
  b.Text.reset();
  b.P = "x";
  // Only the presence of an error is checked for the unclosed group, not its wording.
  EXPECT_NE(ErrorOf([&] { Validate(b); }), "");
}

TEST(Validate, ServiceRecordsCarryNoRules) {
  service::CreateJobRequest job;
  auto& info = job.ImportJob.emplace();
  info.Name = "";
  // The emplace chain opens every level down to one default element, because absent optionals
  // would pass without their inner records being visited.
  info.FilterRule.emplace().LastModifiedFilters.emplace().Includes.emplace().TimeFilter.emplace().emplace_back();
  info.FilterRule->KeyFilters.emplace().Excludes.emplace().Regex = std::vector<std::string>{""};
  EXPECT_NO_THROW(info.Validate());
  EXPECT_NO_THROW(Validate(job));
  service::CreateAddressRequest addr;
  addr.ImportAddress.emplace().AddressDetail.emplace().HdfsAuthConfig.emplace();
  EXPECT_NO_THROW(addr.Validate());
  EXPECT_NO_THROW(Validate(service::ListJobRequest{}));
}

}  // namespace
}  // namespace xfr::codec
