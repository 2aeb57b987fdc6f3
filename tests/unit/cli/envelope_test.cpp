/*
 * Pins down the JSON envelopes that commands print for success and for failure. On the success
 * side, data goes through SucRespText and is compared with literal text, and PrintSucResp, writing
 * to a fake context, must then give the same text as SucRespText. On the failure side, an Error,
 * often tagged by ErrorfPlus and sometimes wrapping a service error, goes through FailRespText,
 * and the tests look at the status, error code and request id that come out. The tests share only
 * constants and helpers, so they can run in any order.
 */
#include "cli/envelope.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "cli/flag_helpers.h"
#include "codec/json.h"
#include "pipeline/sdk_error.h"
#include "support/fake_context.h"
#include "support/value_path.h"

namespace xfr::cli {
namespace {

// Has to match the fake context's clock in its default zone, since the tests compare printed
// envelopes with text built from this constant.
const std::string kTime = "2024-06-26 16:30:00";

// The failure envelope for a text, as the expected members.
std::string Fail(int status, const std::string& msg, const std::string& code,
                 const std::string& request_id) {
  // The results are compared as text, so the members must be added in the order the envelope
  // prints them.
  codec::Value v = codec::Value::MakeObject();
  v.Add("Code", "fail");
  v.Add("StatusCode", status);
  v.Add("LogTime", kTime);
  v.Add("ErrorMsg", msg);
  v.Add("ErrorCode", code);
  v.Add("RequestId", request_id);
  return codec::WriteJsonIndent(v, "  ") + "\n";
}

TEST(ErrorfPlus, WritesCompactJsonOfMessageAndCode) {
  EXPECT_EQ(ErrorfPlus("endpoint is empty", "EmptyDomain").Text(),
            R"({"ErrorMsg":"endpoint is empty","ErrorCode":"EmptyDomain"})");
  EXPECT_EQ(ErrorfPlus(nullptr, "HistoryIsEmpty").Text(),
            R"({"ErrorMsg":"","ErrorCode":"HistoryIsEmpty"})");
  EXPECT_EQ(ErrorfPlus(Error("a<b & \"c\"\n"), "X").Text(),
            R"({"ErrorMsg":"a\u003cb \u0026 \"c\"\n","ErrorCode":"X"})");
}

TEST(ErrorfPlus, CallTaggedTagsOnlyFailures) {
  EXPECT_EQ(CallTagged("GetJobErr", [] { return 7; }), 7);
  try {
    // The return type is spelled out because a body that only throws would be deduced as void.
    CallTagged("GetJobErr", []() -> int { throw Error("boom"); });
    // Reached only if CallTagged swallowed the failure; without it the test would pass with
    // nothing checked.
    FAIL() << "no failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.Text(), R"({"ErrorMsg":"boom","ErrorCode":"GetJobErr"})");
  }
}

TEST(SuccessEnvelope, LayoutAndRewrites) {
  codec::Value data = codec::Value::MakeObject();
  data.Add("amp", "a&b");
  data.Add("tag", "<x>");
  data.Add("pct", "100%% and %2F");
  data.Add("esc", "a\\u0026b");  // a backslash and "u0026", not an escape
  EXPECT_EQ(SucRespText(data, 200, kTime),
            "{\n"
            "  \"Code\": \"success\",\n"
            "  \"StatusCode\": 200,\n"
            "  \"Data\": {\n"
            "    \"amp\": \"a&b\",\n"
            "    \"tag\": \"\\u003cx\\u003e\",\n"
            "    \"pct\": \"100%% and %2F\",\n"
            "    \"esc\": \"a\\\\u0026b\"\n"
            "  },\n"
            "  \"LogTime\": \"2024-06-26 16:30:00\"\n"
            "}\n");
  // No data at all leaves out the Data member, whereas an empty object, checked next, is printed
  // as {}.
  EXPECT_EQ(SucRespText(std::nullopt, 204, kTime),
            "{\n  \"Code\": \"success\",\n  \"StatusCode\": 204,\n"
            "  \"LogTime\": \"2024-06-26 16:30:00\"\n}\n");
  EXPECT_EQ(SucRespText(codec::Value::MakeObject(), 200, kTime),
            "{\n  \"Code\": \"success\",\n  \"StatusCode\": 200,\n  \"Data\": {},\n"
            "  \"LogTime\": \"2024-06-26 16:30:00\"\n}\n");
}

TEST(SuccessEnvelope, PrintsRecordsAndTheEmptyBodyAtLocalTime) {
  testing::FakeContext f;
  // Eight hours east of UTC, 16:30 on the 26th becomes 00:30 on the 27th, so a LogTime written in
  // UTC would fail on the date as well as the hour.
  f.ctx.local_zone = absl::FixedTimeZone(8 * 3600);
  PrintSucResp(f.ctx, EmptyBody(), 200);
  EXPECT_EQ(f.out.str(),
            "{\n  \"Code\": \"success\",\n  \"StatusCode\": 200,\n  \"Data\": {},\n"
            "  \"LogTime\": \"2024-06-27 00:30:00\"\n}\n");
  testing::FakeContext g;
  PrintFailResp(g.ctx, Error("unknown flag: --x"));
  EXPECT_EQ(g.out.str(), FailRespText("unknown flag: --x", "2024-06-26 16:30:00"));
}

// Its one field is optional, so a Leaf can be present and still have nothing in it, which differs
// from an absent Leaf.
struct Leaf {
  std::optional<std::string> Text;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(Leaf, Text)}; }
};

// Mixes the kinds of field a record can have: optional and plain values, a renamed key, a nested
// record, lists and a map. Marker is left unset even in the filled record below, so NullWhenAbsent
// is exercised there too.
struct Sample {
  std::optional<std::string> Name;
  std::optional<std::string> Marker;
  std::optional<bool> Truncated;
  std::optional<int64_t> Size;
  int32_t Count = 0;
  std::optional<Leaf> Nested;
  std::optional<std::vector<Leaf>> Items;
  std::optional<std::vector<std::string>> Tags;
  std::map<std::string, std::string> Labels;
  static constexpr auto Fields() {
    using R = Sample;
    return ::xfr::codec::FieldList{XFR_FIELD(R, Name),   XFR_FIELD(R, Marker).NullWhenAbsent(),
                      XFR_FIELD(R, Truncated), XFR_FIELD(R, Size).Key("size"),
                      XFR_FIELD(R, Count),  XFR_FIELD(R, Nested),
                      XFR_FIELD(R, Items),  XFR_FIELD(R, Tags),
                      XFR_FIELD(R, Labels)};
  }
};

// Records are written straight to the output, a piece at a time; the text
// must be what the envelope of their dictionary is, byte for byte.
TEST(SuccessEnvelope, RecordsPrintAsTheirDictionaries) {
  Sample full;
  // Puts the characters that need care in one string: HTML characters, quotes, a backslash, the
  // U+2028 line separator, a byte that is not valid UTF-8 and a newline.
  full.Name = "a<b>&c \"q\" \\ \u2028 \xff\n";
  full.Truncated = false;
  // The lowest int64 has no positive counterpart, so a number writer that simply negates it
  // overflows.
  full.Size = INT64_MIN;
  full.Count = -7;
  // Present but empty, as is Tags below; the default Sample leaves both absent, so the two states
  // are both covered.
  full.Nested = Leaf{};
  full.Items = std::vector<Leaf>{Leaf{"x"}, Leaf{}, Leaf{"<&>"}};
  full.Tags = std::vector<std::string>{};
  // The map sorts its keys, so "a" is written before "k&" whatever the order here. Keys need
  // escaping as much as values do.
  full.Labels = {{"k&", "v<"}, {"a", ""}};
  // A list long enough to be written in several pieces.
  std::vector<Sample> many(3000, full);
  // Every even position becomes an empty record, giving 1500 empty and 1500 full ones in turn, so
  // that separators are tested between records of very different length.
  for (size_t i = 0; i < many.size(); i += 2) many[i] = Sample{};

  // Generic, so that PrintSucResp is called with the data's real type. It shows only that the two
  // ways of writing agree; the layout itself is pinned by the literal texts above.
  auto check = [](const auto& data, int32_t status) {
    testing::FakeContext f;
    PrintSucResp(f.ctx, data, status);
    EXPECT_EQ(f.out.str(), SucRespText(codec::ToValueOf(data), status, kTime));
  };
  check(full, 200);
  check(Sample{}, 204);
  check(many, 200);
  check(std::vector<Sample>{}, 200);
  // An empty optional and a filled one must also agree with what ToValueOf makes of them.
  check(std::optional<Sample>{}, 200);
  check(std::optional<Sample>(full), 200);
  check(EmptyBody(), 200);
  check(std::map<std::string, std::string>{{"x", "y"}}, 200);
}

// A service error as the gateway makes it from an error answer.
pipeline::SDKError ServiceError(int status, const std::string& code, const std::string& message,
                                const std::string& request_id) {
  // The status is given only in this inner object. Its members are added in the order in which
  // they appear in the Data part of the expected messages.
  codec::Value data = codec::Value::MakeObject();
  data.Add("requestId", request_id);
  data.Add("statusCode", status);
  codec::Value d = codec::Value::MakeObject();
  d.Add("code", code);
  d.Add("message", message);
  d.Add("data", std::move(data));
  return pipeline::NewSDKError(d);
}

TEST(FailureEnvelope, ClassifiesFailureTexts) {
  // The message as the envelope shows it: double quotes have become single ones and it is all on
  // one line. The runs of spaces, and the one at the end, are part of the comparison.
  const std::string sdk_clean =
      "SDKError:    StatusCode: 404    Code: NoSuchImportJob    Message: job not found    "
      "Data: {'requestId':'ABC123','statusCode':404} ";
  struct Case {
    std::string what;
    Error failure;
    std::string expected;
  };
  // Without a service error the status is 400 throughout. The code then comes from the tag if
  // there is one, otherwise from the wording of the message, with UnknownErr when no wording
  // matches.
  const std::vector<Case> cases = {
      {"argument count", Error("accepts 1 arg(s), received 0"),
       Fail(400, "accepts 1 arg(s), received 0", "InvalidArgument", "")},
      {"unknown command", Error("unknown command \"x\" for \"xfrutil\""),
       Fail(400, "unknown command 'x' for 'xfrutil'", "InvalidCommand", "")},
      {"unknown flag", Error("unknown flag: --foo"),
       Fail(400, "unknown flag: --foo", "InvalidArgument", "")},
      {"unknown shorthand", Error("unknown shorthand flag: 'z' in -z"),
       Fail(400, "unknown shorthand flag: 'z' in -z", "InvalidArgument", "")},
      {"missing value", Error("flag needs an argument: --count"),
       Fail(400, "flag needs an argument: --count", "InvalidArgument", "")},
      {"file system", Error("open /x: permission denied"),
       Fail(400, "open /x: permission denied", "UnknownErr", "")},
      {"cleaning", Error("a&b\nline"), Fail(400, "a&b line", "UnknownErr", "")},
      // A tagged failure keeps its code when it carries no service error.
      {"tagged", ErrorfPlus("--runtime-id is required", "FlagRequired"),
       Fail(400, "--runtime-id is required", "FlagRequired", "")},
      {"tagged, no message", ErrorfPlus(nullptr, "HistoryIsEmpty"),
       Fail(400, "", "HistoryIsEmpty", "")},
      // The service's own code, status and request id win over the tag.
      {"service error", ErrorfPlus(ServiceError(404, "NoSuchImportJob", "job not found", "ABC123"),
                                   "GetJobErr"),
       Fail(404, sdk_clean, "NoSuchImportJob", "ABC123")},
      // An empty service code leaves the tag's code.
      {"empty service code", ErrorfPlus(ServiceError(502, "", "x", ""), "GetJobErr"),
       Fail(502,
            "SDKError:    StatusCode: 502    Code:     Message: x    "
            "Data: {'requestId':'','statusCode':502} ",
            "GetJobErr", "")},
      // A request id with a hyphen is not one.
      {"hyphenated request id", ErrorfPlus(ServiceError(500, "E", "x", "ab-12"), "GetJobErr"),
       Fail(500,
            "SDKError:    StatusCode: 500    Code: E    Message: x    "
            "Data: {'requestId':'ab-12','statusCode':500} ",
            "E", "")},
      // JSON that is not an ErrorMsg record is classified from its raw text.
      {"not an ErrorMsg record", Error(R"({"ErrorMsg":5,"ErrorCode":"X"})"),
       Fail(400, "{'ErrorMsg':5,'ErrorCode':'X'}", "UnknownErr", "")},
      {"keys in lower case", Error(R"({"errormsg":"lower","errorcode":"Lower"})"),
       Fail(400, "lower", "Lower", "")},
      // A URL's password never reaches the envelope, tagged or not.
      {"password in a URL", Error("unknown command \"http://u:PASS@h\" for \"xfrutil\""),
       Fail(400, "unknown command 'http://u:***@h' for 'xfrutil'", "InvalidCommand", "")},
      {"password in a tagged URL", ErrorfPlus("https://u:PASS@h:1 - ", "InvalidDomain"),
       Fail(400, "https://u:***@h:1 - ", "InvalidDomain", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole envelope is compared, so a change in the message, the member order or the
    // indentation fails here as well as a wrong code.
    EXPECT_EQ(FailRespText(c.failure, kTime), c.expected);
  }
}

// Text that nobody vouches for (names, endpoints, file contents, the service's
// free-text message) never sets the status code, the error code or the
// request id: only the service error's own lines do.
TEST(FailureEnvelope, TextCannotSteerTheClassification) {
  struct Case {
    std::string what;
    Error failure;
    // The status is held as text because Member returns a number as it is written; a missing
    // member then reads "<missing>" and cannot be mistaken for 0.
    std::string status, code, request_id;
  };
  // Each text holds something that looks like a status, code or request id. For example, the
  // endpoint with "StatusCode: 999" in its path must still give 400 and the tag's GetJobErr. The
  // last row shows that a service status of 0 is reported as 0, not replaced by 400.
  const std::vector<Case> cases = {
      {"job name holding a code",
       ErrorfPlus("invalid job name \"Code: X?\": a name must not contain \"?\"",
                  "InvalidArgument"),
       "400", "InvalidArgument", ""},
      {"endpoint holding a status",
       ErrorfPlus("GET http://h/StatusCode: 999/job/j: Could not resolve host", "GetJobErr"),
       "400", "GetJobErr", ""},
      {"file contents in a decoding failure",
       ErrorfPlus("field \"StatusCode: 777, Code: Evil\" is not a string", "JsonUnmarshalErr"),
       "400", "JsonUnmarshalErr", ""},
      {"untagged text", Error("StatusCode: 999 Code: Evil 'requestId':'FAKE'"), "400",
       "UnknownErr", ""},
      {"service message holding another request id and code",
       ErrorfPlus(ServiceError(404, "NoSuchImportJob",
                               "no such job: \"requestId\":\"FAKE\", Code: Evil, StatusCode: 999",
                               "REAL1"),
                  "GetJobErr"),
       "404", "NoSuchImportJob", "REAL1"},
      {"a status that does not fit", ErrorfPlus(ServiceError(0, "E", "", "R"), "GetJobErr"), "0",
       "E", "R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = FailRespText(c.failure, kTime);
    const codec::Value v = codec::ParseJson(text);  // always valid JSON
    EXPECT_EQ(testing::Member(v, "StatusCode"), c.status) << text;
    EXPECT_EQ(testing::Member(v, "ErrorCode"), c.code) << text;
    EXPECT_EQ(testing::Member(v, "RequestId"), c.request_id) << text;
  }
  // A status beyond int32 falls back to 400.
  pipeline::SDKError huge;
  // The largest int32 is 2147483647. Merely cutting this value down to 32 bits would give
  // 1215752191, a plausible-looking number, so the test asks for exactly 400.
  huge.StatusCode = 99999999999LL;
  EXPECT_EQ(testing::Member(codec::ParseJson(FailRespText(ErrorfPlus(huge, "X"), kTime)),
                            "StatusCode"),
            "400");
}

TEST(FailureEnvelope, DetectErrorCodeNeedsAllThreeArgumentCountWords) {
  EXPECT_EQ(DetectErrorCode("accepts 2 arg(s), received 1"), "InvalidArgument");
  // Has "accepts" and "received" but not "arg(s)", so ordinary wording is not taken for a wrong
  // argument count. The text after it is recognised without any of the three.
  EXPECT_EQ(DetectErrorCode("accepts input, received nothing"), "UnknownErr");
  EXPECT_EQ(DetectErrorCode("option requires an argument"), "InvalidArgument");
}

}  // namespace
}  // namespace xfr::cli
