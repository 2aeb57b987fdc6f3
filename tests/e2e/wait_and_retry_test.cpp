// The built xfrutil against the emulator process: wait-job following real
// runs to their end (or past its timeout), and the opt-in retries counted on
// the emulator's side while it fails requests on purpose.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <memory>

#include "e2e/e2e_support.h"
#include "e2e/service_seed.h"
#include "support/emulator_process.h"

namespace xfr::e2e {
namespace {

namespace fs = std::filesystem;

// Every test starts from a seeded job that is not running yet. A test writes files under src,
// calls StartJob when it wants a run, starts the tool with Run, and compares the envelope, the
// progress on standard error and the emulator's own request counts.
class WaitAndRetryE2E : public EmulatorTest {
 protected:
  // Phases long enough for wait-job to see the run under way.
  WaitAndRetryE2E() : EmulatorTest({"--step-ms", "300"}) {}

  void SetUp() override {
    EmulatorTest::SetUp();
    // A failed ASSERT in the base class only leaves the base's SetUp; without this check the lines
    // below would go on with an emulator that may not exist.
    if (HasFatalFailure()) return;
    fs::create_directories(data_ / "src");
    control_ = std::make_unique<httplib::Client>("127.0.0.1", emulator_->Port());
    control_->set_read_timeout(10, 0);
    ASSERT_FALSE(SeedAll(endpoint_, data_).tunnel_id.empty());
  }

  // An entry in more_env replaces one of the same name in the fixture's environment. The checks
  // hold for failing commands too: the run must end by itself and print an envelope. They are
  // EXPECTs because ASSERT does not work in a function that returns a value.
  Outcome Run(const std::vector<std::string>& args,
              const std::map<std::string, std::string>& more_env = {}) {
    std::map<std::string, std::string> env = Env();
    for (const auto& [k, v] : more_env) env[k] = v;
    Outcome o = RunXfr(args, env);
    EXPECT_FALSE(o.timed_out);
    EXPECT_TRUE(o.envelope.IsObject()) << o.out;
    return o;
  }

  // Launches the job through a service client, not through Run. Tests write their source files
  // before this call so that the run finds them.
  void StartJob() {
    service::UpdateJobRequest start{
        .ImportJob = service::UpdateJobInfo{.Status = "IMPORT_JOB_LAUNCHING"}};
    ClientFor(endpoint_)->UpdateJob(kUserId, kJob, start);
  }

  // Queues a fault and sets the counters to zero.
  void Fault(const std::string& json) {
    auto queued = control_->Post("/__emulator/faults", json, "application/json");
    ASSERT_TRUE(queued && queued->status == 200) << json;
    // The reset comes last, so Served counts only what is sent afterwards. With two faults queued
    // in a row, the second call just zeroes the counters again.
    auto reset = control_->Delete("/__emulator/stats");
    ASSERT_TRUE(reset && reset->status == 200);
  }

  // Requests the emulator served for `operation` since the last Fault.
  std::string Served(const std::string& operation) {
    auto stats = control_->Get("/__emulator/stats");
    if (!stats || stats->status != 200) return "<no stats>";
    const std::string n = Member(codec::ParseJson(stats->body), "operations." + operation + ".requests");
    // An operation without a counter has had no request and reads as 0; a failed stats call gives
    // a text that no expected count matches.
    return n == "<missing>" ? "0" : n;
  }

  // Made in SetUp, since the port is known only once the emulator runs.
  std::unique_ptr<httplib::Client> control_;
};

// The lines wait-job wrote: plain ones, each whole, the last about the end.
void ExpectPlainProgress(const std::string& err, const std::string& last_state) {
  EXPECT_EQ(err.find('\r'), std::string::npos) << err;
  ASSERT_TRUE(err.ends_with("\n")) << err;
  const std::string body = err.substr(0, err.size() - 1);
  // Cuts out the last line once the final line feed is gone: "a\nb" gives "b", and a body of one
  // line is taken whole.
  const std::string last = body.substr(body.rfind('\n') == std::string::npos ? 0 : body.rfind('\n') + 1);
  EXPECT_TRUE(last.starts_with(std::string(kJob) + ": " + last_state + ",")) << err;
}

TEST_F(WaitAndRetryE2E, WaitJobEndsWithTheRecordOfARunThatSucceeded) {
  std::ofstream(data_ / "src" / "a.txt", std::ios::binary) << "alpha\n";
  std::ofstream(data_ / "src" / "b.txt", std::ios::binary) << "beta\n";
  StartJob();
  Outcome o = Run({"wait-job", kJob, "--interval", "1", "--timeout", "60"});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(Member(o.envelope, "Code"), "success");
  EXPECT_EQ(Member(o.envelope, "Data.Status"), "succeed");
  EXPECT_EQ(Member(o.envelope, "Data.CopiedCount"), "2");
  EXPECT_EQ(Member(o.envelope, "Data.SizeProgress"), "100.00%");
  ExpectPlainProgress(o.err, "succeed");
  // The two files are 6 and 5 bytes with their line feeds, hence 11 B.
  EXPECT_NE(o.err.find(", 2/2 objects, 11 B of 11 B (100.00%)"), std::string::npos) << o.err;
}

TEST_F(WaitAndRetryE2E, WaitJobFailsJobFailedForARunWithFailures) {
  std::ofstream(data_ / "src" / "good.txt", std::ios::binary) << "good\n";
  fs::create_symlink("nowhere.txt", data_ / "src" / "bad.txt");  // cannot be read
  StartJob();
  Outcome o = Run({"wait-job", kJob, "--interval", "1"});
  EXPECT_EQ(o.status, 1) << o.out;
  EXPECT_EQ(Member(o.envelope, "ErrorCode"), "JobFailed");
  const std::string msg = Member(o.envelope, "ErrorMsg");
  // The first "job" is the message's own word and "job one" is the name; the record of the failed
  // run follows inside the message, in single quotes.
  EXPECT_TRUE(msg.starts_with("job job one ended 'failed': {'Status':'failed','Retryable':true,"))
      << msg;
  EXPECT_NE(msg.find("'FailedCount':1"), std::string::npos) << msg;
  ExpectPlainProgress(o.err, "failed");
}

TEST_F(WaitAndRetryE2E, WaitJobGivesUpOnAJobThatNeverStarts) {
  // StartJob is not called, so the job stays at begin and only the timeout can end the wait.
  Outcome o = Run({"wait-job", kJob, "--interval", "1", "--timeout", "1"});
  EXPECT_EQ(o.status, 1) << o.out;
  EXPECT_EQ(Member(o.envelope, "ErrorCode"), "WaitTimeout");
  EXPECT_TRUE(Member(o.envelope, "ErrorMsg").starts_with("job job one is still 'begin' after 1 s"))
      << Member(o.envelope, "ErrorMsg");
  EXPECT_EQ(o.err, "job one: begin, 0:00:00\n");  // nothing changed, so one line
}

TEST_F(WaitAndRetryE2E, WaitJobLooksAgainWhileARunningJobHasNoRunYet) {
  // The run ends first; then the service answers the first `looks` looks as
  // for a job just started: doing, and no run in its history yet.
  std::ofstream(data_ / "src" / "a.txt", std::ios::binary) << "alpha\n";
  StartJob();
  // Waits for the real run to end, so that once the queued answers are used up the next look finds
  // it succeeded.
  ASSERT_EQ(Member(FollowJob(kJob, Env()), "Data.Status"), "succeed");
  struct Case {
    int looks;
    std::vector<std::string> flags;
    std::string code;  // "" for success
  } cases[] = {
      {2, {}, ""},
      {5, {"--timeout", "2"}, "WaitTimeout"},  // three looks in the two seconds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.looks) + " looks without a run");
    const std::string n = std::to_string(c.looks);
    // Drops answers an earlier case may have left, which would add to this case's count.
    control_->Delete("/__emulator/faults");
    Fault(R"({"operation":"GetJob","count":)" + n +
          R"(,"status":200,"headers":{"Content-Type":"application/xml"},)"
          R"("body":"<ImportJob><Name>job one</Name><Status>IMPORT_JOB_DOING</Status></ImportJob>"})");
    // Takes the same count as the GetJob fault, because a look uses up one answer of each: the
    // status and the history.
    Fault(R"({"operation":"ListJobHistory","count":)" + n +
          R"(,"status":200,"headers":{"Content-Type":"application/xml"},)"
          R"("body":"<JobHistoryList></JobHistoryList>"})");
    std::vector<std::string> args = {"wait-job", kJob, "--interval", "1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Outcome o = Run(args);
    EXPECT_TRUE(o.err.starts_with(std::string(kJob) + ": doing, 0:00:00\n")) << o.err;
    if (c.code.empty()) {
      EXPECT_EQ(o.status, 0) << o.out;
      EXPECT_EQ(Member(o.envelope, "Data.Status"), "succeed");
      // One history request per look: two without a run and a third that finds it make 3.
      EXPECT_EQ(Served("ListJobHistory"), std::to_string(c.looks + 1));
      ExpectPlainProgress(o.err, "succeed");
    } else {
      EXPECT_EQ(o.status, 1) << o.out;
      EXPECT_EQ(Member(o.envelope, "ErrorCode"), c.code);
      EXPECT_TRUE(Member(o.envelope, "ErrorMsg").starts_with("job job one is still 'doing'"))
          << o.out;
    }
  }
}

TEST_F(WaitAndRetryE2E, RetriesAreOptInAndOnlyForRequestsThatMayBeRepeated) {
  const std::map<std::string, std::string> three = {{"XFR_MAX_ATTEMPTS", "3"}};
  struct Case {
    const char* what;
    std::string fault;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string operation;
    std::string served;
    int status;
  } cases[] = {
      {"GET through two 503s", R"({"count":2,"status":503,"operation":"GetJob"})",
       {"get-job", kJob}, three, "GetJob", "3", 0},
      {"GET after a connection reset in the answer", R"({"count":1,"resetBody":true,"operation":"GetJob"})",
       {"get-job", kJob}, three, "GetJob", "2", 0},
      {"GET given up after three 502s", R"({"count":5,"status":502,"operation":"GetJob"})",
       {"get-job", kJob}, three, "GetJob", "3", 1},
      {"one attempt unless asked", R"({"count":1,"status":503,"operation":"GetJob"})",
       {"get-job", kJob}, {}, "GetJob", "1", 1},
      {"POST never repeated", R"({"count":1,"status":503,"operation":"CreateTunnel"})",
       {"create-tunnel", "--max-bandwidth", "1048576", "--max-qps", "5"}, three, "CreateTunnel", "1", 1},
  };
  // The served count is the number of attempts: two 503s and the answer that gets through make 3,
  // one reset and its repeat make 2, and five queued 502s still give 3 because the limit of three
  // attempts ends the command first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fault(c.fault);
    Outcome o = Run(c.args, c.env);
    EXPECT_EQ(o.status, c.status) << o.out;
    EXPECT_EQ(Served(c.operation), c.served);
    if (c.status != 0) {
      EXPECT_NE(Member(o.envelope, "StatusCode"), "200") << o.out;
    }
    // The 502 case leaves two of its five faults queued, and they would hit the next GetJob case.
    control_->Delete("/__emulator/faults");
  }
}

TEST_F(WaitAndRetryE2E, ABadMaxAttemptsIsRefusedBeforeAnyRequest) {
  Fault(R"({"count":1,"status":503,"operation":"ListJob"})");  // never reached
  Outcome o = Run({"get-job", kJob}, {{"XFR_MAX_ATTEMPTS", "lots"}});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Member(o.envelope, "ErrorCode"), "InvalidArgument");
  EXPECT_EQ(Member(o.envelope, "ErrorMsg"),
            "XFR_MAX_ATTEMPTS must be a whole number of attempts from 1 to 10, not 'lots'");
  // The count shows that the setting is checked before the first attempt, not after one has
  // failed.
  EXPECT_EQ(Served("GetJob"), "0");
}

}  // namespace
}  // namespace xfr::e2e
