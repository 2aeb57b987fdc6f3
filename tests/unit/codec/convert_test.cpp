/*
 * Checks the two ways JSON gets into records. Convert is lenient and fills responses: it accepts
 * numbers as text, text as numbers and so on, and matches keys exactly. DecodeConfigJson is strict
 * about types but matches keys without regard to case, and merges into a record that may already
 * hold values. Both work on records that describe themselves through Fields(), such as Scalars
 * here; the scalar tables run through CheckTable, which calls ConvertOne for each row.
 */
#include "codec/convert.h"

#include <gtest/gtest.h>

#include "codec/json.h"
#include "core/error.h"
#include "service/records.h"

namespace xfr::codec {
namespace {

// One optional member for each kind of value, so that a test can tell "not given" from an empty or
// zero value.
struct Scalars {
  std::optional<std::string> S;
  std::optional<bool> B;
  std::optional<int32_t> I32;
  std::optional<int64_t> I64;
  std::optional<std::vector<std::string>> List;
  std::optional<std::map<std::string, std::string>> Map;
  // Hands the members to the decoders by name. A member added above has to be listed here as well,
  // or no key will reach it.
  static constexpr auto Fields() {
    using R = Scalars;
    return ::xfr::codec::FieldList{XFR_FIELD(R, S), XFR_FIELD(R, B), XFR_FIELD(R, I32), XFR_FIELD(R, I64),
                      XFR_FIELD(R, List), XFR_FIELD(R, Map)};
  }
};

// Converts {"<key>": <json>} and returns the record, or the error text.
std::variant<Scalars, std::string> ConvertOne(const std::string& key, const std::string& json) {
  Scalars out;
  try {
    // The JSON is pasted in unquoted, so a row can hold a value of any kind. Parsing is inside the
    // try too: a number out of range or a syntax error comes back as text, whichever step raised
    // it.
    Convert(ParseJson("{\"" + key + "\":" + json + "}"), out);
    return out;
  } catch (const Error& e) {
    return e.Text();
  }
}

struct Row {
  std::string json;
  std::string want;  // the value read, or the start of the error text
  bool error = false;
};

// get turns the member under test into text, so that one table type serves all kinds.
template <class Get>
void CheckTable(const std::string& key, const std::vector<Row>& rows, Get get) {
  for (const auto& row : rows) {
    auto got = ConvertOne(key, row.json);
    if (row.error) {
      // Has to be ASSERT, because std::get on the wrong alternative would throw. It leaves only
      // this function, skipping the rows that remain.
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << key << " <- " << row.json;
      // Compares only the start, since the full text goes on to say in which field the error was
      // found.
      EXPECT_EQ(std::get<std::string>(got).substr(0, row.want.size()), row.want) << key << " <- " << row.json;
    } else {
      // The streamed std::get is evaluated only when the check fails, and then the variant does
      // hold the error text.
      ASSERT_TRUE(std::holds_alternative<Scalars>(got)) << key << " <- " << row.json << ": " << std::get<std::string>(got);
      EXPECT_EQ(get(std::get<Scalars>(got)), row.want) << key << " <- " << row.json;
    }
  }
}

TEST(LenientDecoders, String) {
  // A number becomes exactly the text it was written as: 12345678901234567890.50 keeps all its
  // digits and the final zero, which a detour through a double would lose.
  CheckTable("S",
             {
                 {R"("text")", "text"},
                 {R"(12345678901234567890.50)", "12345678901234567890.50"},
                 {"true", "true"},
                 {"false", "false"},
                 {"[1]", "fuzzyStringDecoder: not number or string or bool", true},
                 {"{}", "fuzzyStringDecoder: not number or string or bool", true},
             },
             [](const Scalars& s) { return *s.S; });
  // Strings that are not valid UTF-8 read back as they would from JSON text.
  Scalars out;
  // Built by hand to get the invalid byte past the parser. 0xFF comes out as EF BF BD, the UTF-8
  // form of the replacement character U+FFFD.
  Value in = Value::MakeObject();
  in.Add("S", Value(std::string("a\xFF")));
  Convert(in, out);
  EXPECT_EQ(*out.S, "a\xEF\xBF\xBD");
}

// Words match in any case, and the error quotes them in lower case, so "YES" is reported as yes.
// Numbers must be integers in range: 0 is false, -3 is true, 1.0 is refused.
TEST(LenientDecoders, Bool) {
  CheckTable("B",
             {
                 {R"("TRUE")", "true"},
                 {R"("False")", "false"},
                 {R"("")", "false"},
                 {"0", "false"},
                 {"-3", "true"},
                 {"true", "true"},
                 {R"("yes")", "fuzzyBoolDecoder: unsupported bool value: yes", true},
                 {R"("YES")", "fuzzyBoolDecoder: unsupported bool value: yes", true},
                 {"1.0", "fuzzyBoolDecoder: get value from json.number failed", true},
                 {"99999999999999999999", "fuzzyBoolDecoder: get value from json.number failed", true},
                 {"[]", "fuzzyBoolDecoder: not number or string or nil", true},
             },
             [](const Scalars& s) { return *s.B ? std::string("true") : std::string("false"); });
}

// Fractions are cut towards zero: "3.9" gives 3 and "-3.9" gives -3. The overflow message depends
// on the spelling: plain digits fail in the integer reader (ReadInt32), whereas a decimal point
// leads through a floating-point value and its own range check (exceed range).
TEST(LenientDecoders, Int32) {
  CheckTable("I32",
             {
                 {"200", "200"},
                 {R"("200")", "200"},
                 {R"("")", "0"},
                 {R"("3.9")", "3"},
                 {R"("-3.9")", "-3"},
                 {"2147483647", "2147483647"},
                 {"-2147483648", "-2147483648"},
                 {"true", "1"},
                 {"false", "0"},
                 {"2147483647.0", "2147483647"},
                 {R"("3000000000.0")", "fuzzy decode int32: exceed range", true},
                 {"2147483648", "ReadInt32: overflow", true},
                 {R"("abc")", "readUint32: unexpected character", true},
                 {R"("1.2.3")", "readFloat64", true},
                 {"{}", "fuzzyIntegerDecoder: not number or string", true},
                 {"[1]", "fuzzyIntegerDecoder: not number or string", true},
             },
             [](const Scalars& s) { return std::to_string(*s.I32); });
}

// 2^63 still fits an unsigned 64-bit number and fails as ReadInt64; 2^64 does not even fit that
// and fails as ReadUint64. On the floating-point path the largest int64 rounds up to 2^63 as a
// double, so a check for "greater than the maximum" would let 2^63 through.
TEST(LenientDecoders, Int64) {
  CheckTable("I64",
             {
                 {"9223372036854775807", "9223372036854775807"},
                 {"-9223372036854775808", "-9223372036854775808"},
                 {R"("12345678901")", "12345678901"},
                 {"1.5e3", "1500"},
                 {"9223372036854775808", "ReadInt64: overflow", true},
                 {"18446744073709551616", "readUint64: overflow", true},
                 // 2^63 does not fit; it must not wrap around to the lowest value.
                 {R"("9223372036854775808.0")", "fuzzy decode int64: exceed range", true},
                 {"-1.0e30", "fuzzy decode int64: exceed range", true},
             },
             [](const Scalars& s) { return std::to_string(*s.I64); });
}

TEST(Convert, NullLeavesAbsentAndUnknownKeysAreIgnored) {
  Scalars out;
  // The lower-case "s" comes after the null "S" and must not fill it: this decoder, unlike the one
  // for configuration files, matches keys exactly.
  Convert(ParseJson(R"({"S":null,"B":null,"List":null,"Map":null,"s":"x","Other":{"deep":[1]}})"), out);
  EXPECT_FALSE(out.S);
  EXPECT_FALSE(out.B);
  EXPECT_FALSE(out.List);
  EXPECT_FALSE(out.Map);
}

TEST(Convert, ListsAndMapsUseTheLenientScalars) {
  Scalars out;
  Convert(ParseJson(R"({"List":["a",1,true],"Map":{"k":2,"j":null}})"), out);
  EXPECT_EQ(*out.List, (std::vector<std::string>{"a", "1", "true"}));
  // A null inside a map keeps its key and becomes "", while a null for the member itself leaves it
  // absent.
  EXPECT_EQ(*out.Map, (std::map<std::string, std::string>{{"j", ""}, {"k", "2"}}));

  auto got = ConvertOne("List", R"({"a":1})");
  ASSERT_TRUE(std::holds_alternative<std::string>(got));
  // rfind from position 0 tests for a prefix.
  EXPECT_EQ(std::get<std::string>(got).rfind("readArray: expect [ or n, but found {", 0), 0u);
}

TEST(Convert, ResultDictionaryFillsTheResponse) {
  using service::GetJobResponse;
  Value body = ParseJson(R"({"ImportJob":{"Name":"j1","CreateReport":"TRUE",)"
                         R"("ImportQos":{"MaxBandWidth":"1073741824"},"Unknown":1}})");
  // The dictionary has the shape of a response: body, headers and statusCode, the last as text
  // that has to end up as the number 200.
  Value result = Value::MakeObject();
  result.Add("body", body);
  result.Add("headers", Value::FromMap(std::map<std::string, std::string>{{"x-request-id", "r1"}}));
  result.Add("statusCode", "200");

  GetJobResponse copied;
  Convert(result, copied);
  EXPECT_EQ(*copied.StatusCode, 200);
  EXPECT_EQ(copied.Headers->at("x-request-id"), "r1");
  ASSERT_TRUE(copied.Body && copied.Body->ImportJob);
  EXPECT_EQ(*copied.Body->ImportJob->Name, "j1");
  EXPECT_TRUE(*copied.Body->ImportJob->CreateReport);
  EXPECT_EQ(*copied.Body->ImportJob->ImportQos->MaxBandWidth, 1073741824);
  EXPECT_FALSE(copied.Body->ImportJob->ParentName);

  GetJobResponse moved;
  // Value(result) makes a temporary, which selects the form that may take its argument apart.
  // String() renders whole records, so one comparison covers every member.
  Convert(Value(result), moved);
  EXPECT_EQ(String(moved), String(copied));
  EXPECT_EQ(result.Find("body")->Find("ImportJob")->Find("Name")->AsString(), "j1");  // const form copies
}

TEST(Convert, ErrorKeepsWhatWasReadBefore) {
  service::GetJobResponse out;
  try {
    Convert(ParseJson(R"({"statusCode":200,"body":{"ImportJob":{"Name":"j","Status":{"a":1}}}})"), out);
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Text(), "fuzzyStringDecoder: not number or string or bool, error found in field body.ImportJob.Status");
  }
  // Nothing is rolled back on an error. A caller that catches it holds a partly filled record.
  EXPECT_EQ(*out.StatusCode, 200);
  EXPECT_EQ(*out.Body->ImportJob->Name, "j");
}

// ---- configuration files ---------------------------------------------------------

TEST(DecodeConfig, KeysMatchWithoutCaseExactMatchFirst) {
  service::CreateTunnelRequest req;
  // Case is ignored at every level of nesting, not only for the outermost key.
  DecodeConfigJson(R"({"importtunnel":{"TAGS":"t","tunnelQos":{"maxqps":5}},"unknown":1})", req);
  EXPECT_EQ(*req.ImportTunnel->Tags, "t");
  EXPECT_EQ(*req.ImportTunnel->TunnelQos->MaxQps, 5);

  // An exact match wins over an earlier case-folded one; a later duplicate wins.
  Scalars s;
  // Both keys lead to the same member and are applied in the order of the text, so the last one
  // stays: the folded s here, the exact I32 below.
  DecodeConfigJson(R"({"S":"exact","s":"folded"})", s);
  EXPECT_EQ(*s.S, "folded");
  Scalars t;
  DecodeConfigJson(R"({"i32":1,"I32":2})", t);
  EXPECT_EQ(*t.I32, 2);
}

// The record is prepared first and the file applied over it. Nested objects are decoded into the
// existing ones, so MaxBandWidth stays 10 while MaxImportTaskQps is added beside it; null removes
// a value, even a whole nested object.
TEST(DecodeConfig, FileMergesIntoThePrebuiltRecordAndNullClears) {
  service::CreateJobRequest req;
  req.ImportJob.emplace().Name = "from-flag";
  req.ImportJob->ImportQos.emplace().MaxBandWidth = 10;
  req.ImportJob->Tags = "old";
  req.ImportJob->FilterRule.emplace().KeyFilters.emplace().Includes.emplace().Regex =
      std::vector<std::string>{"x"};
  DecodeConfigJson(R"({"ImportJob":{"ImportQos":{"MaxImportTaskQps":7},"Tags":null,"FilterRule":null,)"
                   R"("SrcAddress":"src"}})",
                   req);
  EXPECT_EQ(*req.ImportJob->Name, "from-flag");
  EXPECT_EQ(*req.ImportJob->ImportQos->MaxBandWidth, 10);
  EXPECT_EQ(*req.ImportJob->ImportQos->MaxImportTaskQps, 7);
  EXPECT_EQ(*req.ImportJob->SrcAddress, "src");
  EXPECT_FALSE(req.ImportJob->Tags);
  EXPECT_FALSE(req.ImportJob->FilterRule);
}

// No conversion takes place: "5" is refused for an int32, as is 3000000000, which exceeds
// 2147483647. The message names the innermost record and then the full path from the root, hence
// TunnelQos.ImportTunnel.TunnelQos.MaxQps. The number itself is quoted only where the target is
// numeric.
TEST(DecodeConfig, TypeErrors) {
  struct Case {
    std::string json;
    std::string error;
  } cases[] = {
      {R"({"ImportTunnel":{"TunnelQos":{"MaxQps":"5"}}})",
       "json: cannot unmarshal string into field TunnelQos.ImportTunnel.TunnelQos.MaxQps of type int32"},
      {R"({"ImportTunnel":{"TunnelQos":{"MaxQps":3000000000}}})",
       "json: cannot unmarshal number 3000000000 into field TunnelQos.ImportTunnel.TunnelQos.MaxQps of "
       "type int32"},
      {R"({"ImportTunnel":{"TunnelQos":{"MaxBandwidth":1.5}}})",
       "json: cannot unmarshal number 1.5 into field TunnelQos.ImportTunnel.TunnelQos.MaxBandwidth of "
       "type int64"},
      {R"({"ImportTunnel":{"Tags":7}})",
       "json: cannot unmarshal number into field CreateTunnelInfo.ImportTunnel.Tags of type string"},
      {R"({"ImportTunnel":["x"]})",
       "json: cannot unmarshal array into field CreateTunnelRequest.ImportTunnel of type "
       "service.CreateTunnelInfo"},
      {R"([1])", "json: cannot unmarshal array into value of type service.CreateTunnelRequest"},
  };
  for (const auto& c : cases) {
    service::CreateTunnelRequest req;
    try {
      DecodeConfigJson(c.json, req);
      ADD_FAILURE() << "no error for " << c.json;
    } catch (const Error& e) {
      EXPECT_EQ(e.Text(), c.error);
    }
  }
  // A mismatch does not stop the reading: later members are still read.
  service::CreateTunnelRequest req;
  EXPECT_THROW(DecodeConfigJson(R"({"ImportTunnel":{"Tags":true,"TunnelQos":{"MaxQps":2}}})", req), Error);
  // Holds although the call threw: the mismatch in Tags is reported only after MaxQps has been
  // read.
  EXPECT_EQ(*req.ImportTunnel->TunnelQos->MaxQps, 2);

  Scalars s;
  // Elements are strict as well; Convert would have turned the 1 into "1".
  EXPECT_THROW(DecodeConfigJson(R"({"List":["a",1]})", s), Error);
  EXPECT_THROW(DecodeConfigJson(R"({"S":"a")", s), Error);  // malformed text
}

// Deep nesting has to end in an Error, since recursion without a limit would exhaust the stack and
// take the process down. It is tried at the top level, inside a known member, and through
// ParseJson and Convert, where either of the two may be the one to refuse.
TEST(DecodeConfig, HostileInputFailsCleanly) {
  Scalars s;
  EXPECT_THROW(DecodeConfigJson(std::string(200000, '[') + std::string(200000, ']'), s), Error);
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  EXPECT_THROW(DecodeConfigJson(R"({"List":)" + deep + "}", s), Error);
  EXPECT_THROW(Convert(ParseJson(R"({"List":)" + deep + "}"), s), Error);
}

}  // namespace
}  // namespace xfr::codec
