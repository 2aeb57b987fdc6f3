/*
 * Values built by hand are printed compact and indented, strings are escaped with and without the
 * HTML option, and parsed text is inspected through the Value it yields. Numbers are kept as
 * literal text, so digits beyond 64 bits and trailing zeros survive. Invalid UTF-8 is replaced,
 * while malformed or too deeply nested input throws Error.
 */
#include "codec/json.h"

#include <gtest/gtest.h>

#include "core/error.h"

namespace xfr::codec {
namespace {

TEST(JsonWriter, PrettyLayoutKeepsMemberOrderAndEmptyContainers) {
  Value v = Value::MakeObject();
  v.Add("Code", "success");
  v.Add("StatusCode", 200);
  Value data = Value::MakeObject();
  data.Add("b", Value::MakeArray());
  data.Add("a", Value::MakeObject());
  Value list = Value::MakeArray();
  // This number is above INT64_MAX, so it is handed over as a literal instead of an integer.
  list.Push(Value::Number("12345678901234567890"));
  list.Push(Value());
  list.Push(true);
  data.Add("list", std::move(list));
  v.Add("Data", std::move(data));
  EXPECT_EQ(WriteJsonIndent(v, "  "),
            "{\n"
            "  \"Code\": \"success\",\n"
            "  \"StatusCode\": 200,\n"
            "  \"Data\": {\n"
            "    \"b\": [],\n"
            "    \"a\": {},\n"
            "    \"list\": [\n"
            "      12345678901234567890,\n"
            "      null,\n"
            "      true\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(WriteJson(v), R"({"Code":"success","StatusCode":200,"Data":{"b":[],"a":{},"list":[12345678901234567890,null,true]}})");
}

TEST(JsonWriter, StringEscapes) {
  struct Case {
    std::string in;
    bool html;
    std::string out;
  } cases[] = {
      {"a&b<c>", true, R"("a\u0026b\u003cc\u003e")"},
      {"a&b<c>", false, R"("a&b<c>")"},
      {"q\"\\/", true, R"("q\"\\/")"},
      {"\n\r\t\b\f\x01\x1f", true, R"("\n\r\t\b\f\u0001\u001f")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", true, R"("\u2028\u2029")"},
      {"h\xC3\xA9llo \xE4\xB8\xAD", true, "\"h\xC3\xA9llo \xE4\xB8\xAD\""},
      {"bad\xFF\xC3(", true, R"("bad\ufffd\ufffd(")"},
      {"\xED\xA0\x80", true, R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate
      {"\xC0\xAF", true, R"("\ufffd\ufffd")"},              // overlong slash
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonString(out, c.in, c.html);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(JsonReader, KeepsNumberLiteralsOrderAndDuplicates) {
  Value v = ParseJson(R"({"b": 9223372036854775807, "a": [1.50, -3, 1e300], "b": "x", "n": null})");
  ASSERT_TRUE(v.IsObject());
  // Both b members stay in the object in input order, so index 0 still holds the number although
  // Find returns the text.
  EXPECT_EQ(v.AsObject()[0].key, "b");
  EXPECT_EQ(v.AsObject()[0].value.NumberLiteral(), "9223372036854775807");
  EXPECT_EQ(v.Find("b")->AsString(), "x");  // the later duplicate wins
  const auto& a = v.Find("a")->AsArray();
  EXPECT_EQ(a[0].NumberLiteral(), "1.50");
  EXPECT_EQ(a[1].NumberLiteral(), "-3");
  EXPECT_EQ(a[2].NumberLiteral(), "1e300");
  EXPECT_TRUE(v.Find("n")->IsNull());
}

TEST(JsonReader, InvalidUtf8BecomesReplacementCharacter) {
  Value v = ParseJson("{\"k\":\"a\xFFz\"}");
  EXPECT_EQ(v.Find("k")->AsString(), "a\xEF\xBF\xBDz");
}

TEST(JsonReader, FailureTextNeverQuotesTheInput) {
  try {
    // The bare word oops breaks the parse after the key's value has been read, so a message
    // quoting nearby input would expose it.
    ParseJson(R"({"AccessKeySecret": "s3cr3t", "x": oops})");
    FAIL() << "malformed JSON was accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.Text().find("s3cr3t"), std::string::npos) << e.Text();
    EXPECT_NE(e.Text().find("line 1"), std::string::npos) << e.Text();
  }
}

TEST(JsonReader, RejectsMalformedTrailingAndTooDeepInput) {
  for (std::string bad : {"", "{", "{\"a\":}", "[1,]", "{} x", "nul"}) {
    EXPECT_THROW(ParseJson(bad), Error) << bad;
  }
  // Every bracket is closed, so the one level beyond the limit is the only reason to refuse this.
  std::string deep(kMaxJsonDepth + 1, '[');
  deep += std::string(kMaxJsonDepth + 1, ']');
  EXPECT_THROW(ParseJson(deep), Error);
  // Depth 1000 has to pass, so kMaxJsonDepth cannot drop below it.
  std::string ok(1000, '[');
  ok += std::string(1000, ']');
  EXPECT_NO_THROW(ParseJson(ok));
}

}  // namespace
}  // namespace xfr::codec
