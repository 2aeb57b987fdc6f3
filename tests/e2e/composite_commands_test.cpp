// The built xfrutil against the emulator running as its own process: the
// commands that chain several calls. A job whose source holds an object that
// cannot be read ends failed and retryable; retry-job makes the retry chain;
// deploy-agent creates what an agent needs and prints its deploy line.
#include <absl/time/clock.h>
#include <absl/time/time.h>
#include <gtest/gtest.h>

#include <chrono>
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

class CompositeCommandsE2E : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(data_ / "src");
    seeded_ = SeedAll(endpoint_, data_);
    ASSERT_FALSE(seeded_.tunnel_id.empty());
  }

  // Runs the binary; every run ends in time with one envelope last.
  Outcome Run(const std::vector<std::string>& args, const std::string& input = "",
              bool close_stdin = false) {
    return RunWith(args, Env(), input, close_stdin);
  }
  Outcome RunWith(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                  const std::string& input = "", bool close_stdin = false) {
    Outcome o = RunXfr(args, env, input, close_stdin);
    EXPECT_FALSE(o.timed_out);
    EXPECT_TRUE(o.envelope.IsObject()) << o.out;
    return o;
  }

  // get-job-status until the job's run has ended, bounded in time.
  codec::Value WaitForEnd(const std::string& job) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string last;
    while (std::chrono::steady_clock::now() < deadline) {
      Outcome o = RunXfr({"get-job-status", job}, Env());
      last = o.out;
      const std::string status = Member(o.envelope, "Data.Status");
      if (status == "succeed" || status == "failed") return o.envelope;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << job << " did not end in time; last answer: " << last;
    return {};
  }

  void StartJob(const std::string& job) {
    auto client = ClientFor(endpoint_);
    service::UpdateJobRequest start{
        .ImportJob = service::UpdateJobInfo{.Status = "IMPORT_JOB_LAUNCHING"}};
    client->UpdateJob(kUserId, job, start);
  }

  std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  size_t TunnelCount() {
    auto page = ClientFor(endpoint_)->ListTunnel(kUserId, service::ListTunnelRequest{});
    if (!page.Body || !page.Body->ImportTunnelList || !page.Body->ImportTunnelList->ImportTunnel)
      return 0;
    return page.Body->ImportTunnelList->ImportTunnel->size();
  }

  Seeded seeded_;
};

TEST_F(CompositeCommandsE2E, AFailedObjectIsRetriedDownTheChain) {
  // One object to copy and one that cannot be read: a link to nothing (the
  // tests may run as root, which reads past permission bits).
  std::ofstream(data_ / "src" / "good.txt", std::ios::binary) << kGood;
  fs::create_symlink("late.txt", data_ / "src" / "bad.txt");
  StartJob(kJob);

  codec::Value status = WaitForEnd(kJob);
  EXPECT_EQ(Member(status, "Data.Status"), "failed");
  EXPECT_EQ(Member(status, "Data.Retryable"), "true");
  EXPECT_EQ(Member(status, "Data.TotalCount"), "2");
  EXPECT_EQ(Member(status, "Data.CopiedCount"), "1");
  EXPECT_EQ(Member(status, "Data.CopiedSize"), std::to_string(kGood.size()));
  EXPECT_EQ(Member(status, "Data.SkippedCount"), "0");
  EXPECT_EQ(Member(status, "Data.FailedCount"), "1");
  EXPECT_EQ(Member(status, "Data.CountProgress"), "50.00%");
  EXPECT_EQ(Read(data_ / "dst" / "good.txt"), kGood);
  EXPECT_FALSE(fs::exists(data_ / "dst" / "bad.txt"));

  // The first retry while the link still leads nowhere: it fails again.
  Outcome first = Run({"retry-job", kJob});
  ASSERT_EQ(first.status, 0) << first.out;
  const std::string child = Member(first.envelope, "Data.RetryJob");
  EXPECT_TRUE(child.starts_with(std::string(kJob) + "-retry-")) << child;
  EXPECT_EQ(child.size(), std::string(kJob).size() + 22);
  EXPECT_EQ(Member(first.envelope, "Data.WaitRetryJob"), kJob);
  EXPECT_EQ(Member(first.envelope, "Data.RootJob"), kJob);
  codec::Value child_status = WaitForEnd(child);
  EXPECT_EQ(Member(child_status, "Data.Status"), "failed");
  EXPECT_EQ(Member(child_status, "Data.TotalCount"), "1");  // only the failed object
  EXPECT_EQ(Member(child_status, "Data.Retryable"), "true");

  // The root has a retry child now: without the search it is refused.
  Outcome refused = Run({"retry-job", kJob});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(Member(refused.envelope, "ErrorCode"), "RetryJobErr");
  EXPECT_EQ(Member(refused.envelope, "ErrorMsg"),
            "retrying is not allowed if a retry child job already exists, but there is "
            "currently 1");

  // With the search the child is retried, named after the root again; a new
  // second keeps the new names apart from the child's.
  std::ofstream(data_ / "src" / "late.txt", std::ios::binary) << kLate;
  std::this_thread::sleep_for(1100ms);
  Outcome second = Run({"retry-job", kJob, "--recursive-search-closest-parent"});
  ASSERT_EQ(second.status, 0) << second.out;
  const std::string grandchild = Member(second.envelope, "Data.RetryJob");
  EXPECT_TRUE(grandchild.starts_with(std::string(kJob) + "-retry-")) << grandchild;
  EXPECT_NE(grandchild, child);
  EXPECT_EQ(Member(second.envelope, "Data.WaitRetryJob"), child);
  EXPECT_EQ(Member(second.envelope, "Data.RootJob"), kJob);
  codec::Value last = WaitForEnd(grandchild);
  EXPECT_EQ(Member(last, "Data.Status"), "succeed");
  EXPECT_EQ(Member(last, "Data.Retryable"), "false");
  EXPECT_EQ(Member(last, "Data.CopiedCount"), "1");
  EXPECT_EQ(Member(last, "Data.CountProgress"), "100.00%");
  EXPECT_EQ(Read(data_ / "dst" / "bad.txt"), kLate);

  // The end of the chain has nothing left to retry, and nothing is created.
  Outcome nothing = Run({"retry-job", kJob, "--recursive-search-closest-parent"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(Member(nothing.envelope, "ErrorCode"), "HistoryNoNeedRetry");

  // A local source takes no secret.
  Outcome secret = Run({"retry-job", kJob, "--access-secret", "s"});
  EXPECT_EQ(Member(secret.envelope, "ErrorCode"), "FlagNotAllowed");
  Outcome unknown = Run({"get-job-status", "no such job"});
  EXPECT_EQ(Member(unknown.envelope, "ErrorCode"), "NoSuchImportJob");
}

TEST_F(CompositeCommandsE2E, TwoRetriesInOneSecondOfJobsReadingOneAddressBothSucceed) {
  std::ofstream(data_ / "src" / "good.txt", std::ios::binary) << kGood;
  fs::create_symlink("late.txt", data_ / "src" / "bad.txt");
  auto client = ClientFor(endpoint_);
  auto local_address = [&](const std::string& name, const std::string& prefix) {
    client->CreateAddress(kUserId, LocalAddressRequest(name, prefix));
  };
  // A second job reading the seeded job's source, into a place of its own.
  const std::string other = "job two";
  fs::create_directories(data_ / "dst2");
  local_address("dest two", "dst2");
  service::CreateJobRequest cj;
  cj.ImportJob.emplace();
  cj.ImportJob->Name = other;
  cj.ImportJob->SrcAddress = kAddress;
  cj.ImportJob->DestAddress = "dest two";
  cj.ImportJob->OverwriteMode = "always";
  cj.ImportJob->TransferMode = "all";
  client->CreateJob(kUserId, cj);
  StartJob(kJob);
  StartJob(other);
  ASSERT_EQ(Member(WaitForEnd(kJob), "Data.Status"), "failed");
  ASSERT_EQ(Member(WaitForEnd(other), "Data.Status"), "failed");
  std::ofstream(data_ / "src" / "late.txt", std::ios::binary) << kLate;

  // The retry address names of the coming seconds are taken already, as by
  // retries someone else started; then both retries run within one second.
  const auto stamp = [](absl::Time t) {
    return absl::FormatTime("%Y%m%d-%H%M%S", t, absl::UTCTimeZone());  // runs have TZ=UTC
  };
  const std::string base = std::string(kAddress) + "-retry-";
  const absl::Time now = absl::Now();
  for (int s = 0; s < 10; ++s) local_address(base + stamp(now + absl::Seconds(s)), "src");
  std::this_thread::sleep_until(
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + 1s + 20ms);
  Outcome first = Run({"retry-job", kJob});
  Outcome second = Run({"retry-job", other});
  ASSERT_EQ(first.status, 0) << first.out;
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(second.err, "");

  // Each retry job reads the first free name of its second.
  const std::string first_job = Member(first.envelope, "Data.RetryJob");
  const std::string second_job = Member(second.envelope, "Data.RetryJob");
  ASSERT_GE(first_job.size(), 15u);
  ASSERT_GE(second_job.size(), 15u);
  const std::string first_stamp = first_job.substr(first_job.size() - 15);
  const std::string second_stamp = second_job.substr(second_job.size() - 15);
  EXPECT_EQ(first_job, std::string(kJob) + "-retry-" + first_stamp);
  EXPECT_EQ(second_job, other + "-retry-" + second_stamp);
  auto source_of = [&](const std::string& job) {
    auto got = client->GetJob(kUserId, job, service::GetJobRequest{});
    return got.Body && got.Body->ImportJob ? got.Body->ImportJob->SrcAddress.value_or("") : "";
  };
  EXPECT_EQ(source_of(first_job), base + first_stamp + "-2");
  EXPECT_EQ(source_of(second_job),
            base + second_stamp + (second_stamp == first_stamp ? "-3" : "-2"));
  for (const std::string& job : {first_job, second_job}) {
    codec::Value end = WaitForEnd(job);
    EXPECT_EQ(Member(end, "Data.Status"), "succeed") << job;
    EXPECT_EQ(Member(end, "Data.CopiedCount"), "1") << job;
  }
  EXPECT_EQ(Read(data_ / "dst2" / "bad.txt"), kLate);
}

TEST_F(CompositeCommandsE2E, DeployAgentCreatesWhatTheAgentNeeds) {
  const std::string agent = "new agent";
  const size_t tunnels = TunnelCount();
  auto env = Env();
  env["XFR_AGENT_DEPLOY_SCRIPT_URL"] = "https://mirror.example/a b/corvid_import_agent_deploy.sh";
  Outcome o = RunWith({"deploy-agent", agent, "--agent-endpoint", "http://127.0.0.1:1",
                       "--deploy-method", "default", "--force", "--cpu-count-limit", "4"},
                      env);
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(TunnelCount(), tunnels + 1);
  auto got = ClientFor(endpoint_)->GetAgent(kUserId, agent);
  ASSERT_TRUE(got.Body && got.Body->ImportAgent);
  const std::string tunnel = got.Body->ImportAgent->TunnelId.value_or("");
  EXPECT_FALSE(tunnel.empty());
  EXPECT_EQ(Member(o.envelope, "Data.DeployCmd"),
            "wget 'https://mirror.example/a b/corvid_import_agent_deploy.sh' -O "
            "corvid_import_agent_deploy.sh && chmod 755 corvid_import_agent_deploy.sh && "
            "./corvid_import_agent_deploy.sh -r 127 -t " +
                tunnel + " -u " + kUserId + " -i " + kKeyId + " -k " + kSecret +
                " -n 'new agent' -v " + got.Body->ImportAgent->Version.value_or("") +
                " -e http://127.0.0.1:1 -f default -c 4");

  // Deployed again: the agent exists and agrees, nothing more is created.
  Outcome again = Run({"deploy-agent", agent, "--tunnel-id", tunnel});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_TRUE(Member(again.envelope, "Data.DeployCmd")
                  .starts_with("wget https://cdn.kestrelcloud.com/xfr/agent/"
                               "corvid_import_agent_deploy.sh -O "))
      << again.out;
  EXPECT_EQ(TunnelCount(), tunnels + 1);

  // The seeded agent runs on the seeded tunnel.
  Outcome conflict = Run({"deploy-agent", kAgent, "--tunnel-id", tunnel});
  EXPECT_EQ(conflict.status, 1);
  EXPECT_EQ(Member(conflict.envelope, "ErrorCode"), "DeployAgentErr");
  EXPECT_EQ(Member(conflict.envelope, "ErrorMsg"),
            "the agent already exists and the associated tunnel " + seeded_.tunnel_id +
                " conflicts with the specified tunnel " + tunnel + ", please check");
}

TEST_F(CompositeCommandsE2E, DeployAgentCreatesNothingUnlessTheAnswerIsY) {
  const size_t tunnels = TunnelCount();
  struct Case {
    std::string input;
    bool close_stdin;
    std::string code, message;
  } cases[] = {
      {"n\n", false, "CancelOperation", "cancel the create tunnel operation"},
      {"Y\n", false, "InvalidInput", "please input y or n"},
      {"", false, "InvalidInput", "please input y or n"},
      {"", true, "InvalidInput", "please input y or n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input) + (c.close_stdin ? " closed" : ""));
    Outcome o = Run({"deploy-agent", "asked agent", "--agent-endpoint", "e", "--deploy-method",
                     "m"},
                    c.input, c.close_stdin);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.out.starts_with("deploying agent requires an effective tunnel, please confirm "
                                  "if you want to create it: (y/n) {"))
        << o.out;
    EXPECT_EQ(Member(o.envelope, "ErrorCode"), c.code);
    EXPECT_EQ(Member(o.envelope, "ErrorMsg"), c.message);
  }
  EXPECT_EQ(TunnelCount(), tunnels);
  Outcome missing = Run({"get-agent-status", "asked agent"});
  EXPECT_EQ(Member(missing.envelope, "ErrorCode"), "NoSuchImportAgent");
}

}  // namespace
}  // namespace xfr::e2e
