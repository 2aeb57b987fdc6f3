// The built xfrutil against the emulator's injected faults, one table: every
// way the service or the network can fail ends in exactly one failure
// envelope and exit status 1, in bounded time and memory, without the secret.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>

#include "codec/json.h"
#include "e2e/e2e_support.h"
#include "e2e/service_seed.h"
#include "support/emulator_process.h"
#include "support/loopback.h"

namespace xfr::e2e {
namespace {

using testing::RunOptions;

constexpr const char* kOtherSecret = "other-Secret-9Zx";

class FaultMatrixE2E : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(SeedAll(endpoint_, data_).job_version.empty());
  }

  // A call of the emulator's unsigned control path; fails the test unless taken.
  void Control(const std::string& method, const std::string& json = "") {
    httplib::Client c("127.0.0.1", emulator_->Port());
    c.set_connection_timeout(5, 0);
    c.set_read_timeout(10, 0);
    auto res = method == "DELETE" ? c.Delete("/__emulator/faults")
                                  : c.Post("/__emulator/faults", json, "application/json");
    ASSERT_TRUE(res) << method << " " << json;
    ASSERT_EQ(res->status, 200) << res->body;
  }

};

TEST_F(FaultMatrixE2E, EveryFaultEndsInOneClearFailureEnvelope) {
  const int refused_port = testing::FreePort();
  // Served to every GetJob until removed: a retry would meet it again.
  auto fault = [](const std::string& members) {
    return R"({"operation":"GetJob","count":1000,)" + members + "}";
  };
  struct Case {
    std::string what;
    std::string fault;  // JSON queued before the run; "" for none
    std::vector<std::string> extra_args;
    std::map<std::string, std::string> extra_env;
    std::string error_code, status_code, message_part;
  };
  const std::vector<Case> cases = {
      {"connection refused", "", {"-e", "http://127.0.0.1:" + std::to_string(refused_port)}, {},
       "GetJobErr", "400", "Failed to connect to 127.0.0.1"},
      {"reset in the middle of the body", fault(R"("resetBody":true)"), {}, {}, "GetJobErr", "400",
       testing::ResetMidAnswerText()},
      {"truncated body", fault(R"("truncateBody":true)"), {}, {}, "GetJobErr", "400",
       "the answer ended early"},
      {"502 with an HTML body",
       fault(R"("status":502,"headers":{"Content-Type":"text/html"},)"
             R"("body":"<html><body>upstream down</body></html>")"),
       {}, {}, "502", "502", "upstream down"},
      {"403 with an empty body", fault(R"("status":403)"), {}, {}, "403", "403",
       "StatusCode: 403"},
      {"malformed XML in a 200",
       fault(R"("status":200,"headers":{"Content-Type":"application/xml"},)"
             R"("body":"<ImportJob><Name>x</Nam")"),
       {}, {}, "GetJobErr", "400", "malformed answer"},
      {"302 with a body",
       fault(R"("status":302,"headers":{"Location":"/elsewhere","Content-Type":"application/xml"},)"
             R"("body":"<ImportJob/>")"),
       {}, {}, "302", "302", "redirect not followed"},
      {"wrong signature (another secret)", "", {"-k", kOtherSecret}, {}, "SignatureDoesNotMatch",
       "403", "signature we calculated does not match"},
      {"clock skewed by an hour", fault(R"("skewSeconds":3600)"), {}, {}, "RequestTimeTooSkewed",
       "403", "the request time and the server's time"},
      // The stall outlasts the run's bound: only the read limit ends it in time.
      {"stall after the headers", fault(R"("stallAfterHeadersMs":120000)"), {},
       {{"XFR_READ_TIMEOUT", "1"}}, "GetJobErr", "400", "no answer byte for 1 s"},
      {"oversized body (70 MiB)", fault(R"("status":200,"bodyBytes":73400320)"), {}, {},
       "GetJobErr", "400", "larger than the limit of 64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.fault.empty()) Control("POST", c.fault);
    std::map<std::string, std::string> env = {{"HOME", home_.string()},
                                              {"XFR_ENDPOINT", endpoint_},
                                              {"XFR_USERID", kUserId},
                                              {"XFR_ACCESSKEYID", kKeyId},
                                              {"XFR_ACCESSKEYSECRET", kSecret}};
    env.insert(c.extra_env.begin(), c.extra_env.end());
    std::vector<std::string> args = {"get-job", kJob};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    Outcome o = RunXfr(args, env, RunOptions{.limit = std::chrono::seconds(30)});
    Control("DELETE");

    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 1) << o.out;
    // Exactly one document on standard output: the failure envelope.
    codec::Value envelope;
    ASSERT_NO_THROW(envelope = codec::ParseJson(o.out)) << o.out;
    EXPECT_EQ(Member(envelope, "Code"), "fail");
    EXPECT_EQ(Member(envelope, "ErrorCode"), c.error_code) << o.out;
    EXPECT_EQ(Member(envelope, "StatusCode"), c.status_code) << o.out;
    EXPECT_NE(Member(envelope, "ErrorMsg").find(c.message_part), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "");
    for (const char* secret : {kSecret, kOtherSecret}) {
      EXPECT_EQ(o.out.find(secret), std::string::npos) << o.out;
    }
    // Even the 70 MiB answer is never held whole.
    EXPECT_LT(o.peak_rss_kb, 200 * 1024) << o.peak_rss_kb << " KiB";
  }
}

}  // namespace
}  // namespace xfr::e2e
