// The commands that make several calls, failed at each call after the first
// through the emulator's faults (targeted by operation and `skip`): retry-job,
// deploy-agent and get-job-status. Each faulted run must end in one failure
// envelope whose code is the failed step's and whose message names the
// request it could not complete, must make no call after it, and must leave
// nothing that keeps the same command, run again, from finishing the work.
//
// Two ways a call fails:
//   cut   the connection breaks while the answer arrives; the service did not
//         act on the request (the fault answers in its place);
//   late  the answer comes after the tool has stopped waiting
//         (XFR_READ_TIMEOUT=1); the service acts on the request all the same,
//         so the tool does not know what its call did.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>

#include "e2e/e2e_support.h"
#include "e2e/service_seed.h"
#include "support/emulator_process.h"

namespace xfr::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kGood = "good object\n";
const std::string kLate = "target that appears later\n";

enum class How { kCut, kLate };

// One call of a command: the operation the service routes it as, the error
// code of the command's step that makes it, and the request (method and path
// start) that a failure of it names.
struct Call {
  std::string operation, code, method, path;
};

// A failure at the call with index `at` (0 is the command's first call).
struct Row {
  size_t at;
  How how;
};

class MidCommandFailureE2E : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    client_ = ClientFor(endpoint_);
  }

  std::string Control(const std::string& method, const std::string& path,
                      const std::string& json = "") {
    return EmulatorControl(endpoint_, method, path, json);
  }

  // Requests served per operation since the counters were last set to zero.
  std::map<std::string, int> Served() {
    std::map<std::string, int> served;
    const std::string text = Control("GET", "/__emulator/stats");
    if (text.empty()) return served;
    const codec::Value stats = codec::ParseJson(text);
    if (const codec::Value* ops = stats.Find("operations"); ops && ops->IsObject()) {
      for (const auto& [name, counters] : ops->AsObject()) {
        served[name] = std::stoi(Member(counters, "requests"));
      }
    }
    return served;
  }

  // Jobs named `name` between local addresses of their own, each run once:
  // its source holds one object to copy and a link to nothing, so the run
  // ends failed and retryable. Afterwards the link's target exists, so that a
  // retry succeeds.
  void PrepareFailedJobs(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      fs::create_directories(data_ / ("src-" + name));
      fs::create_directories(data_ / ("dst-" + name));
      std::ofstream(data_ / ("src-" + name) / "good.txt", std::ios::binary) << kGood;
      fs::create_symlink("late.txt", data_ / ("src-" + name) / "bad.txt");
      for (const std::string side : {"src-", "dst-"}) CreateLocalAddress(side + name);
      CreateCopyJob(name, "src-" + name, "dst-" + name);
      client_->UpdateJob(kUserId, name,
                         service::UpdateJobRequest{
                             .ImportJob = service::UpdateJobInfo{.Status = "IMPORT_JOB_LAUNCHING"}});
    }
    for (const auto& name : names) {
      EXPECT_EQ(Member(FollowJob(name, Env()), "Data.Status"), "failed") << name;
      std::ofstream(data_ / ("src-" + name) / "late.txt", std::ios::binary) << kLate;
    }
  }

  // A local address over the data root's folder of the same name.
  void CreateLocalAddress(const std::string& name) {
    client_->CreateAddress(kUserId, LocalAddressRequest(name, name));
  }

  // A job that copies all of `src` to `dst`, overwriting, not started.
  void CreateCopyJob(const std::string& name, const std::string& src, const std::string& dst) {
    client_->CreateJob(kUserId, CopyJobRequest(name, src, dst));
  }

  // Runs `args` with the call `calls[row.at]` failed, and checks the one
  // envelope it ends with and that no call came after the failed one.
  Outcome RunFailedAt(const std::vector<std::string>& args, const std::vector<Call>& calls,
                      const Row& row) {
    const Call& failed = calls.at(row.at);
    std::map<std::string, int> before;  // calls of each operation up to the failed one
    for (size_t i = 0; i <= row.at; ++i) ++before[calls[i].operation];
    const int skip = before[failed.operation] - 1;
    std::string fault = R"({"operation":")" + failed.operation + R"(","skip":)" +
                        std::to_string(skip);
    fault += row.how == How::kCut
                 ? R"(,"status":200,"headers":{"Content-Type":"application/xml"},)"
                   R"("body":"<Answer><Cut>short</Cut></Answer>","resetBody":true})"
                 : R"(,"delayMs":2500})";
    Control("DELETE", "/__emulator/faults");
    Control("DELETE", "/__emulator/stats");
    Control("POST", "/__emulator/faults", fault);
    auto env = Env();
    if (row.how == How::kLate) env["XFR_READ_TIMEOUT"] = "1";
    Outcome o = RunXfr(args, env);

    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(o.out.starts_with("{\n  \"Code\": \"fail\"")) << o.out;  // one envelope only
    EXPECT_EQ(Member(o.envelope, "ErrorCode"), failed.code) << o.out;
    const std::string message = Member(o.envelope, "ErrorMsg");
    EXPECT_TRUE(message.starts_with(failed.method + " " + endpoint_ + failed.path)) << message;
    EXPECT_NE(message.find(row.how == How::kCut ? testing::ResetMidAnswerText()
                                                : "no answer byte for 1 s (XFR_READ_TIMEOUT)"),
              std::string::npos)
        << message;
    // The late answer's request is counted once the service has acted on it.
    std::map<std::string, int> served;
    for (int i = 0; i < 100 && (served = Served()) != before; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(served, before) << "calls after the failed one were made, or it was not served";
    return o;
  }

  // Retry names carry the second they were made in: a rerun in the same
  // second would reach for the names the failed run may have taken.
  static void NextSecond() {
    const auto now = std::chrono::system_clock::now();
    std::this_thread::sleep_until(std::chrono::floor<std::chrono::seconds>(now) + 1s + 20ms);
  }

  std::unique_ptr<service::Client> client_;
};

// Standard error of a failed run: one line per resource it created, as
// "xfrutil: created <kind> <name or id> and left it in place", in the order
// made; `left` holds the start of each line's "<kind> <name or id>".
void ExpectLeftInPlace(const std::string& err, const std::vector<std::string>& left) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < err.size(); at = end + 1) {
    end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    lines.push_back(err.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), left.size()) << err;
  for (size_t i = 0; i < left.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("xfrutil: created " + left[i])) << err;
    EXPECT_TRUE(lines[i].ends_with(" and left it in place")) << err;
  }
}

std::string Describe(const std::vector<Call>& calls, const Row& row) {
  return "call " + std::to_string(row.at + 1) + " " + calls[row.at].operation +
         (row.how == How::kCut ? ", cut" : ", late");
}

TEST_F(MidCommandFailureE2E, RetryJob) {
  // The calls of retry-job, in order; {root} stands for the job retried.
  const std::vector<Call> calls = {
      {"GetJob", "GetJobErr", "GET", "/job/{root}"},                 // the root job
      {"GetAddress", "GetAddressErr", "GET", "/address/src-{root}"}, // its source (secret rule)
      {"ListJob", "ListJobErr", "GET", "/joblist"},                  // its retry children
      {"GetJob", "GetJobErr", "GET", "/job/{root}"},                 // it has finished
      {"ListJobHistory", "ListHistoryErr", "GET", "/jobhistory/{root}"},  // its last run
      {"GetJobResult", "GetJobResultErr", "GET", "/job/{root}"},     // the run is retryable
      {"GetJob", "GetJobErr", "GET", "/job/{root}"},                 // its settings
      {"GetAddress", "GetAddressErr", "GET", "/address/src-{root}"}, // its source's settings
      {"GetJob", "GetJobErr", "GET", "/job/{root}"},                 // the root, for the names
      {"CreateAddress", "CreateAddressErr", "POST", "/address"},     // the inventory address
      {"VerifyAddress", "VerifyAddressErr", "GET", "/address/src-{root}-retry-"},
      {"CreateJob", "CreateJobErr", "POST", "/job"},                 // the retry job
      {"UpdateJob", "UpdateJobErr", "PUT", "/job/{root}-retry-"},    // its start
  };
  constexpr size_t kCreateAddress = 9, kCreateJob = 11, kUpdateJob = 12;
  std::vector<Row> rows;
  for (size_t at = 1; at < calls.size(); ++at) rows.push_back({at, How::kCut});
  for (size_t at : {kCreateAddress, kCreateJob, kUpdateJob}) rows.push_back({at, How::kLate});

  std::vector<std::string> roots;
  for (size_t i = 0; i < rows.size(); ++i) roots.push_back("root-" + std::to_string(i + 1));
  PrepareFailedJobs(roots);

  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const std::string& root = roots[i];
    SCOPED_TRACE(Describe(calls, row) + " (" + root + ")");
    std::vector<Call> named = calls;
    for (auto& c : named) {
      if (auto at = c.path.find("{root}"); at != std::string::npos) c.path.replace(at, 6, root);
    }
    Outcome failed = RunFailedAt({"retry-job", root}, named, row);
    // What the run knows it created: a creation whose answer came too late
    // is not among them.
    std::vector<std::string> left;
    if (row.at > kCreateAddress) left.push_back("address src-" + root + "-retry-");
    if (row.at > kCreateJob) left.push_back("job " + root + "-retry-");
    ExpectLeftInPlace(failed.err, left);
    if (row.at >= kCreateAddress) NextSecond();

    Outcome again = RunXfr({"retry-job", root}, Env());
    std::string child = Member(again.envelope, "Data.RetryJob");
    if (row.at == kUpdateJob && row.how == How::kLate) {
      // The service started the retry job after the tool gave up waiting:
      // the work is under way, and a second retry job is refused.
      EXPECT_EQ(Member(again.envelope, "ErrorCode"), "RetryJobErr") << again.out;
      auto children = client_->ListJob(kUserId, service::ListJobRequest{.ParentName = root});
      ASSERT_TRUE(children.Body && children.Body->ImportJobList &&
                  children.Body->ImportJobList->ImportJob &&
                  children.Body->ImportJobList->ImportJob->size() == 1);
      child = children.Body->ImportJobList->ImportJob->front().Name.value_or("");
    } else {
      ASSERT_EQ(again.status, 0) << again.out;
      EXPECT_EQ(Member(again.envelope, "Data.WaitRetryJob"), root);
      EXPECT_EQ(Member(again.envelope, "Data.RootJob"), root);
    }
    EXPECT_TRUE(child.starts_with(root + "-retry-")) << child;
    codec::Value end = FollowJob(child, Env());
    EXPECT_EQ(Member(end, "Data.Status"), "succeed");
    EXPECT_EQ(Member(end, "Data.CopiedCount"), "1");
    EXPECT_EQ(testing::capture::ReadWhole(data_ / ("dst-" + root) / "bad.txt"), kLate);
    // One retry job in the end, whatever the failed run left behind.
    auto children = client_->ListJob(kUserId, service::ListJobRequest{.ParentName = root});
    ASSERT_TRUE(children.Body && children.Body->ImportJobList);
    EXPECT_EQ(children.Body->ImportJobList->ImportJob.value_or(std::vector<service::GetJobResp>{})
                  .size(),
              1u);
  }
}

TEST_F(MidCommandFailureE2E, DeployAgent) {
  service::CreateTunnelRequest ct;
  ct.ImportTunnel = service::CreateTunnelInfo{"mid", service::TunnelQos{1048576, 10}};
  auto made = client_->CreateTunnel(kUserId, ct);
  ASSERT_TRUE(made.Headers && made.Headers->contains("x-qbk-import-tunnel-id"));
  const std::string tunnel = made.Headers->at("x-qbk-import-tunnel-id");

  // The calls of deploy-agent for a new agent, for a new agent on a given
  // tunnel, and for an agent that exists.
  const std::vector<Call> fresh = {
      {"GetAgent", "", "GET", "/agent/{agent}"},  // not found
      {"CreateTunnel", "CreateTunnelErr", "POST", "/tunnel"},
      {"CreateAgent", "CreateAgentErr", "POST", "/agent"},
      {"GetAgent", "GetAgentErr", "GET", "/agent/{agent}"},  // the new agent's version
  };
  const std::vector<Call> on_tunnel = {
      {"GetAgent", "", "GET", "/agent/{agent}"},
      {"GetTunnel", "GetTunnelErr", "GET", "/tunnel/" + tunnel},
      {"CreateAgent", "CreateAgentErr", "POST", "/agent"},
      {"GetAgent", "GetAgentErr", "GET", "/agent/{agent}"},
  };
  const std::vector<Call> existing = {
      {"GetAgent", "", "GET", "/agent/{agent}"},
      {"GetAgent", "GetAgentErr", "GET", "/agent/{agent}"},
  };
  struct Case {
    const std::vector<Call>* calls;
    Row row;
    bool given_tunnel, exists;
  } cases[] = {
      {&fresh, {1, How::kCut}, false, false},     {&fresh, {1, How::kLate}, false, false},
      {&fresh, {2, How::kCut}, false, false},     {&fresh, {2, How::kLate}, false, false},
      {&fresh, {3, How::kCut}, false, false},     {&on_tunnel, {1, How::kCut}, true, false},
      {&on_tunnel, {2, How::kCut}, true, false},  {&on_tunnel, {2, How::kLate}, true, false},
      {&on_tunnel, {3, How::kCut}, true, false},  {&existing, {1, How::kCut}, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string agent = "agent-" + std::to_string(++n);
    SCOPED_TRACE(Describe(*c.calls, c.row) + " (" + agent + ")");
    std::vector<std::string> args = {"deploy-agent", agent, "--force", "--agent-endpoint",
                                     "http://127.0.0.1:1", "--deploy-method", "default"};
    if (c.given_tunnel) args.insert(args.end(), {"--tunnel-id", tunnel});
    if (c.exists) {
      ASSERT_EQ(RunXfr(args, Env()).status, 0);
    }
    std::vector<Call> named = *c.calls;
    for (auto& call : named) {
      if (auto at = call.path.find("{agent}"); at != std::string::npos) call.path.replace(at, 7, agent);
    }
    Outcome failed = RunFailedAt(args, named, c.row);
    std::vector<std::string> left;
    if (!c.exists && !c.given_tunnel && c.row.at > 1) left.push_back("tunnel ");
    if (!c.exists && c.row.at > 2) left.push_back("agent " + agent + " ");
    ExpectLeftInPlace(failed.err, left);

    Outcome again = RunXfr(args, Env());
    ASSERT_EQ(again.status, 0) << again.out;
    auto got = client_->GetAgent(kUserId, agent);
    ASSERT_TRUE(got.Body && got.Body->ImportAgent);
    const std::string agent_tunnel = got.Body->ImportAgent->TunnelId.value_or("");
    if (c.given_tunnel) {
      EXPECT_EQ(agent_tunnel, tunnel);
    }
    EXPECT_NE(Member(again.envelope, "Data.DeployCmd").find(" -t " + agent_tunnel + " "),
              std::string::npos)
        << again.out;
    EXPECT_NE(Member(again.envelope, "Data.DeployCmd").find(" -n " + agent + " "),
              std::string::npos)
        << again.out;
  }
}

TEST_F(MidCommandFailureE2E, GetJobStatus) {
  PrepareFailedJobs({"status-job"});
  const std::vector<Call> calls = {
      {"GetJob", "GetJobErr", "GET", "/job/status-job"},
      {"ListJobHistory", "ListHistoryErr", "GET", "/jobhistory/status-job"},
      {"GetJobResult", "GetJobResultErr", "GET", "/job/status-job"},
  };
  for (const Row& row : {Row{1, How::kCut}, Row{2, How::kCut}}) {
    SCOPED_TRACE(Describe(calls, row));
    RunFailedAt({"get-job-status", "status-job"}, calls, row);
    Outcome again = RunXfr({"get-job-status", "status-job"}, Env());
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(Member(again.envelope, "Data.Status"), "failed");
    EXPECT_EQ(Member(again.envelope, "Data.FailedCount"), "1");
    EXPECT_EQ(Member(again.envelope, "Data.Retryable"), "true");
  }
}

TEST_F(MidCommandFailureE2E, GetJobStatusOfAStateWithoutAWordReadsTheLatestRun) {
  PrepareFailedJobs({"odd-job"});
  const std::string odd_state =
      R"({"operation":"GetJob","status":200,"headers":{"Content-Type":"application/xml"},)"
      R"("body":"<ImportJob><Name>odd-job</Name><Status>IMPORT_JOB_SOMETHING_NEW</Status>)"
      R"(</ImportJob>"})";
  struct Case {
    std::string what;
    std::string history_fault;  // "" for the service's own answer
    std::string code;           // "" for success
  } cases[] = {
      {"history read", "", ""},
      {"history cut",
       R"({"operation":"ListJobHistory","status":200,"headers":{"Content-Type":"application/xml"},)"
       R"("body":"<Answer><Cut>short</Cut></Answer>","resetBody":true})",
       "ListHistoryErr"},
      {"history empty",
       R"({"operation":"ListJobHistory","status":200,"headers":{"Content-Type":"application/xml"},)"
       R"("body":"<JobHistoryList></JobHistoryList>"})",
       "HistoryIsEmpty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Control("DELETE", "/__emulator/faults");
    Control("DELETE", "/__emulator/stats");
    Control("POST", "/__emulator/faults", odd_state);
    if (!c.history_fault.empty()) Control("POST", "/__emulator/faults", c.history_fault);
    Outcome o = RunXfr({"get-job-status", "odd-job"}, Env());
    EXPECT_EQ(Served(), (std::map<std::string, int>{{"GetJob", 1}, {"ListJobHistory", 1}}));
    if (c.code.empty()) {
      EXPECT_EQ(o.status, 0) << o.out;
      EXPECT_EQ(o.out, "");  // nothing to summarise
    } else {
      EXPECT_EQ(o.status, 1) << o.out;
      EXPECT_EQ(Member(o.envelope, "ErrorCode"), c.code) << o.out;
    }
  }
}

// A signal in the middle of a composite: the call in flight is abandoned at
// once (its answer would take 10 s), the run says what it created and left
// in place, and one envelope says it was interrupted, with the conventional
// exit status. Under Wine a signal reaches the program as Ctrl+C.
TEST_F(MidCommandFailureE2E, ASignalStopsACompositeThatSaysWhatItLeft) {
  PrepareFailedJobs({"held-root-1", "held-root-2"});
  struct Case {
    std::vector<std::string> args;
    std::string held;      // the operation whose answer is held back
    std::string after;     // the signal comes once this one was served
    std::vector<std::string> left;
    int signal;
  } cases[] = {
      {{"deploy-agent", "held-agent", "--force", "--agent-endpoint", "http://127.0.0.1:1",
        "--deploy-method", "default"},
       "CreateAgent", "CreateTunnel", {"tunnel "}, SIGINT},
      {{"retry-job", "held-root-1"}, "CreateJob", "CreateAddress",
       {"address src-held-root-1-retry-"}, SIGTERM},
      {{"retry-job", "held-root-2"}, "UpdateJob", "CreateJob",
       {"address src-held-root-2-retry-", "job held-root-2-retry-"}, SIGHUP},
  };
  for (auto c : cases) {
    if (testing::ProgramRunsUnderWine()) c.signal = SIGINT;
    SCOPED_TRACE(c.args.front() + " held at " + c.held + ", signal " + std::to_string(c.signal));
    Control("DELETE", "/__emulator/faults");
    Control("DELETE", "/__emulator/stats");
    // A refusal that comes late: the service does not act on the held call.
    Control("POST", "/__emulator/faults",
            R"({"operation":")" + c.held + R"(","status":503,"delayMs":10000})");
    const auto start = std::chrono::steady_clock::now();
    Outcome o = RunXfr(c.args, Env(),
                       testing::RunOptions{.signal = c.signal,
                                  .signal_when = [&](const std::string&) {
                                    return Served()[c.after] >= 1;
                                  }});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(o.signalled);
    EXPECT_FALSE(o.timed_out);
    EXPECT_LT(took, 8s) << "the held call was waited for";
    EXPECT_EQ(o.status, testing::InterruptedStatus(c.signal)) << o.out << o.err;
    EXPECT_TRUE(o.out.starts_with("{\n  \"Code\": \"fail\"")) << o.out;  // one envelope only
    EXPECT_EQ(Member(o.envelope, "ErrorCode"), "Interrupted") << o.out;
    EXPECT_TRUE(Member(o.envelope, "ErrorMsg").starts_with("the run was interrupted by SIG"))
        << o.out;
    ExpectLeftInPlace(o.err, c.left);
    EXPECT_EQ(Served()[c.held], 0) << "the held call was acted on";
  }
  Control("DELETE", "/__emulator/faults");
}

// wait-job stopped while it waits between two looks says where the job stood
// when it last saw it; auth-config stopped at a question writes nothing.
TEST_F(MidCommandFailureE2E, ASignalStopsAWaitAndAQuestion) {
  CreateLocalAddress("still");
  CreateCopyJob("never-started", "still", "still");

  const int signal = testing::ProgramRunsUnderWine() ? SIGINT : SIGTERM;
  Control("DELETE", "/__emulator/stats");
  const auto start = std::chrono::steady_clock::now();
  Outcome waited = RunXfr({"wait-job", "never-started", "--interval", "30"}, Env(),
                          testing::RunOptions{.signal = signal,
                                     .signal_when = [&](const std::string&) {
                                       return Served()["GetJob"] >= 1;
                                     }});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s) << "the pause was slept out";
  EXPECT_EQ(waited.status, testing::InterruptedStatus(signal)) << waited.out;
  EXPECT_EQ(Member(waited.envelope, "ErrorCode"), "Interrupted") << waited.out;
  const std::string message = Member(waited.envelope, "ErrorMsg");
  EXPECT_NE(message.find(": job never-started was '"), std::string::npos) << message;
  EXPECT_NE(message.find("' when last seen: {"), std::string::npos) << message;

  const std::string config = home_.string() + "/.xfrutilconfig";
  std::ofstream(config) << "{}";
  Outcome asked = RunXfr({"auth-config"}, {{"HOME", home_.string()}},
                         testing::RunOptions{.input = "AK\n",
                                    .signal = SIGINT,
                                    // Once it waits for the second answer.
                                    .signal_when =
                                        [](const std::string& out) {
                                          return out.find("please input Secret Key (SK): ") !=
                                                 std::string::npos;
                                        },
                                    .hold_stdin = true});
  EXPECT_FALSE(asked.timed_out);
  EXPECT_EQ(asked.status, testing::InterruptedStatus(SIGINT)) << asked.out;
  EXPECT_EQ(Member(asked.envelope, "ErrorCode"), "Interrupted") << asked.out;
  EXPECT_EQ(testing::capture::ReadWhole(config), "{}");
}

}  // namespace
}  // namespace xfr::e2e
