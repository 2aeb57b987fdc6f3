#include "cli/envelope.h"

#include <gtest/gtest.h>

#include "cli/flag_helpers.h"
#include "codec/json.h"
#include "support/fake_context.h"

namespace xfr::cli {
namespace {

const std::string kTime = "2024-06-26 16:30:00";

// The failure envelope for a text, as the expected members.
std::string Fail(int status, const std::string& msg, const std::string& code,
                 const std::string& request_id) {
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
    CallTagged("GetJobErr", []() -> int { throw Error("boom"); });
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
  EXPECT_EQ(SucRespText(data, 200, kTime),
            "{\n"
            "  \"Code\": \"success\",\n"
            "  \"StatusCode\": 200,\n"
            "  \"Data\": {\n"
            "    \"amp\": \"a&b\",\n"
            "    \"tag\": \"\\u003cx\\u003e\",\n"
            "    \"pct\": \"100%% and %2F\"\n"
            "  },\n"
            "  \"LogTime\": \"2024-06-26 16:30:00\"\n"
            "}\n");
  EXPECT_EQ(SucRespText(std::nullopt, 204, kTime),
            "{\n  \"Code\": \"success\",\n  \"StatusCode\": 204,\n"
            "  \"LogTime\": \"2024-06-26 16:30:00\"\n}\n");
  EXPECT_EQ(SucRespText(codec::Value::MakeObject(), 200, kTime),
            "{\n  \"Code\": \"success\",\n  \"StatusCode\": 200,\n  \"Data\": {},\n"
            "  \"LogTime\": \"2024-06-26 16:30:00\"\n}\n");
}

TEST(SuccessEnvelope, PrintsRecordsAndTheEmptyBodyAtLocalTime) {
  testing::FakeContext f;
  f.ctx.local_zone = absl::FixedTimeZone(8 * 3600);
  PrintSucResp(f.ctx, EmptyBody(), 200);
  EXPECT_EQ(f.out.str(),
            "{\n  \"Code\": \"success\",\n  \"StatusCode\": 200,\n  \"Data\": {},\n"
            "  \"LogTime\": \"2024-06-27 00:30:00\"\n}\n");
  testing::FakeContext g;
  PrintFailResp(g.ctx, Error("unknown flag: --x"));
  EXPECT_EQ(g.out.str(), FailRespText("unknown flag: --x", "2024-06-26 16:30:00"));
}

TEST(FailureEnvelope, ClassifiesFailureTexts) {
  const std::string sdk =
      "SDKError:\n   StatusCode: 404\n   Code: NoSuchImportJob\n   Message: job not found\n"
      "   Data: {\"requestId\":\"ABC123\",\"statusCode\":404}\n";
  const std::string sdk_clean =
      "SDKError:    StatusCode: 404    Code: NoSuchImportJob    Message: job not found    "
      "Data: {'requestId':'ABC123','statusCode':404} ";
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"accepts 1 arg(s), received 0", Fail(400, "accepts 1 arg(s), received 0",
                                            "InvalidArgument", "")},
      {"unknown command \"x\" for \"xfrutil\"",
       Fail(400, "unknown command 'x' for 'xfrutil'", "InvalidCommand", "")},
      {"unknown flag: --foo", Fail(400, "unknown flag: --foo", "InvalidArgument", "")},
      {"unknown shorthand flag: 'z' in -z",
       Fail(400, "unknown shorthand flag: 'z' in -z", "InvalidArgument", "")},
      {"flag needs an argument: --count",
       Fail(400, "flag needs an argument: --count", "InvalidArgument", "")},
      {"open /x: permission denied", Fail(400, "open /x: permission denied", "UnknownErr", "")},
      {"a&b\nline", Fail(400, "a&b line", "UnknownErr", "")},
      // A tagged failure keeps its code when no service code is inside.
      {ErrorfPlus("--runtime-id is required", "FlagRequired").Text(),
       Fail(400, "--runtime-id is required", "FlagRequired", "")},
      {ErrorfPlus(nullptr, "HistoryIsEmpty").Text(), Fail(400, "", "HistoryIsEmpty", "")},
      // The service's own code, status and request id win over the tag.
      {ErrorfPlus(sdk, "GetJobErr").Text(), Fail(404, sdk_clean, "NoSuchImportJob", "ABC123")},
      // An empty service code leaves the tag's code.
      {ErrorfPlus("SDKError:\n   StatusCode: 502\n   Code: \n   Message: x\n   Data: \n", "GetJobErr")
           .Text(),
       Fail(502, "SDKError:    StatusCode: 502    Code:     Message: x    Data:  ", "GetJobErr",
            "")},
      // A request id with a hyphen is not one.
      {ErrorfPlus("Data: {\"requestId\":\"ab-12\"}", "GetJobErr").Text(),
       Fail(400, "Data: {'requestId':'ab-12'}", "GetJobErr", "")},
      // A status code that does not fit falls back to 400.
      {"StatusCode: 99999999999999999999999", Fail(400, "StatusCode: 99999999999999999999999",
                                                  "UnknownErr", "")},
      // JSON that is not an ErrorMsg record is classified from its raw text.
      {R"({"ErrorMsg":5,"ErrorCode":"X"})",
       Fail(400, "{'ErrorMsg':5,'ErrorCode':'X'}", "UnknownErr", "")},
      {R"({"errormsg":"lower","errorcode":"Lower"})", Fail(400, "lower", "Lower", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FailRespText(c.text, kTime), c.expected);
  }
}

TEST(FailureEnvelope, DetectErrorCodeNeedsAllThreeArgumentCountWords) {
  EXPECT_EQ(DetectErrorCode("accepts 2 arg(s), received 1"), "InvalidArgument");
  EXPECT_EQ(DetectErrorCode("accepts input, received nothing"), "UnknownErr");
  EXPECT_EQ(DetectErrorCode("option requires an argument"), "InvalidArgument");
}

}  // namespace
}  // namespace xfr::cli
