// The program's own service client against the emulator: every operation goes
// through the real request preparation, signing, transport and decoding.
#include <gtest/gtest.h>

#include <thread>

#include "cli/client_factory.h"
#include <httplib.h>

#include "emulator/server.h"
#include "emulator/values.h"
#include "emulator_fixture.h"
#include "pipeline/sdk_error.h"
#include "service/client.h"
#include "support/clean_proxy_env.h"

namespace fs = std::filesystem;
using namespace xfr::emulator;
using namespace xfr::service;
using namespace std::chrono_literals;

namespace {

constexpr const char* kId = "client-key";
constexpr const char* kSecret = "client-secret";
constexpr const char* kUser = "24680";

class ClientTest : public test_support::DataRootTest {
 protected:
  void SetUp() override {
    DataRootTest::SetUp();
    ServerOptions o;
    o.auth = AuthConfig{kId, kSecret, kUser, "cn-hangzhou"};
    o.data_root = root_;
    o.step = 5ms;
    o.threads = 2;
    server_ = std::make_unique<Server>(o);
    port_ = server_->Start();
    xfr::cli::BaseOptions base;
    base.Endpoint = "http://127.0.0.1:" + std::to_string(port_);
    base.Userid = kUser;
    base.AccessKeyId = kId;
    base.AccessKeySecret = kSecret;
    client_ = xfr::cli::NewClient(base);
  }
  void TearDown() override {
    client_.reset();
    server_->Stop();
    DataRootTest::TearDown();
  }
  std::string JobStatus(const std::string& name) {
    return client_->GetJob(kUser, name, GetJobRequest{}).Body->ImportJob->Status.value_or("");
  }
  void AwaitFinished(const std::string& name) {
    for (int i = 0; i < 500 && JobStatus(name) != "IMPORT_JOB_FINISHED"; ++i)
      std::this_thread::sleep_for(10ms);
    ASSERT_EQ(JobStatus(name), "IMPORT_JOB_FINISHED");
  }

  std::unique_ptr<Server> server_;
  std::unique_ptr<Client> client_;
  int port_ = 0;
};

TEST_F(ClientTest, EveryOperationRoundTripsThroughTheClient) {
  // Tunnels and agents.
  CreateTunnelRequest ct;
  ct.ImportTunnel = CreateTunnelInfo{"tag", TunnelQos{1048576, 10}};
  auto created = client_->CreateTunnel(kUser, ct);
  EXPECT_EQ(created.StatusCode, 200);
  ASSERT_TRUE(created.Headers && created.Headers->count("x-qbk-import-tunnel-id"));
  const std::string tunnel = created.Headers->at("x-qbk-import-tunnel-id");
  UpdateTunnelRequest ut;
  ut.ImportTunnel = UpdateTunnelInfo{std::nullopt, TunnelQos{std::nullopt, 20}};
  client_->UpdateTunnel(kUser, tunnel, ut);
  auto t = client_->GetTunnel(kUser, tunnel).Body->ImportTunnel;
  EXPECT_EQ(t->TunnelQos->MaxQps, 20);
  EXPECT_EQ(t->TunnelQos->MaxBandwidth, 1048576);
  EXPECT_EQ(client_->ListTunnel(kUser, ListTunnelRequest{}).Body->ImportTunnelList->ImportTunnel->size(), 1u);

  CreateAgentRequest ca;
  ca.ImportAgent = CreateAgentInfo{"http://agent", "default", "agent one", std::nullopt, tunnel};
  client_->CreateAgent(kUser, ca);
  EXPECT_EQ(client_->GetAgent(kUser, "agent one").Body->ImportAgent->TunnelId, tunnel);
  EXPECT_EQ(client_->GetAgentStatus(kUser, "agent one").Body->ImportAgentStatus->Status, "OK");
  auto agents = client_->ListAgent(kUser, ListAgentRequest{1, ""}).Body->ImportAgentList;
  EXPECT_EQ(agents->ImportAgent->size(), 1u);
  EXPECT_EQ(agents->Truncated, false);

  // Addresses with blanks in their names travel percent-encoded.
  Write("src/one.txt", "1");
  Write("src/two.log", "22");
  fs::create_directories(root_ / "dst");
  for (auto [name, prefix] : {std::pair{"source place", "src"}, std::pair{"dest place", "dst"}}) {
    CreateAddressRequest req;
    req.ImportAddress.emplace();
    req.ImportAddress->Name = name;
    req.ImportAddress->AddressDetail.emplace();
    req.ImportAddress->AddressDetail->AddressType = "local";
    req.ImportAddress->AddressDetail->Prefix = prefix;
    req.ImportAddress->AddressDetail->AccessSecret = "do-not-echo";
    req.ImportAddress->AddressDetail->HdfsAuthConfig.emplace();
    client_->CreateAddress(kUser, req);
  }
  UpdateAddressRequest ua;
  ua.ImportAddress = UpdateAddressInfo{"agent one"};
  client_->UpdateAddress(kUser, "source place", ua);
  auto address = client_->GetAddress(kUser, "source place").Body->ImportAddress;
  EXPECT_EQ(address->AddressDetail->AgentList, "agent one");
  EXPECT_EQ(address->AddressDetail->AccessSecret, std::nullopt);  // kept, never sent back
  EXPECT_EQ(client_->VerifyAddress(kUser, "dest place").Body->VerifyAddressResponse->Status, "available");
  EXPECT_EQ(client_->ListAddress(kUser, ListAddressRequest{}).Body->ImportAddressList->ImportAddress->size(), 2u);

  // A job with two include expressions copies only what they name.
  CreateJobRequest cj;
  cj.ImportJob.emplace();
  cj.ImportJob->Name = "job one";
  cj.ImportJob->SrcAddress = "source place";
  cj.ImportJob->DestAddress = "dest place";
  cj.ImportJob->OverwriteMode = "always";
  cj.ImportJob->TransferMode = "all";
  cj.ImportJob->FilterRule.emplace();
  cj.ImportJob->FilterRule->KeyFilters.emplace();
  cj.ImportJob->FilterRule->KeyFilters->Includes = KeyFilterItem{std::vector<std::string>{"one", "three"}};
  cj.ImportJob->FilterRule->FileTypeFilters = FileTypeFilters{true, false};
  client_->CreateJob(kUser, cj);
  auto job = client_->GetJob(kUser, "job one", GetJobRequest{}).Body->ImportJob;
  EXPECT_EQ(job->FilterRule->KeyFilters->Includes->Regex->size(), 2u);
  EXPECT_EQ(job->Status, "IMPORT_JOB_BEGIN");

  UpdateJobRequest start;
  start.ImportJob = UpdateJobInfo{ImportQos{}, "IMPORT_JOB_LAUNCHING"};
  client_->UpdateJob(kUser, "job one", start);
  AwaitFinished("job one");
  EXPECT_TRUE(fs::exists(root_ / "dst/one.txt"));
  EXPECT_FALSE(fs::exists(root_ / "dst/two.log"));

  auto history = client_->ListJobHistory(kUser, "job one", ListJobHistoryRequest{1, std::nullopt, std::nullopt})
                     .Body->JobHistoryList;
  ASSERT_EQ(history->JobHistory->size(), 1u);
  EXPECT_EQ(history->Truncated, "false");
  const JobHistory& h = history->JobHistory->front();
  EXPECT_EQ(h.RuntimeId, "1");
  EXPECT_EQ(h.TotalCount, 1);
  EXPECT_EQ(h.CopiedCount, 1);
  auto result = client_->GetJobResult(kUser, "job one", GetJobResultRequest{1}).Body->ImportJobResult;
  EXPECT_EQ(result->ReadyRetry, "NoNeed");
  EXPECT_EQ(result->Version, job->Version);

  CreateReportRequest cr;
  cr.CreateReport = CreateReportInfo{"job one", 1, job->Version};
  client_->CreateReport(kUser, cr);
  auto report = client_->GetReport(kUser, GetReportRequest{1, job->Version}).Body->GetReportResponse;
  EXPECT_EQ(report->CopiedCount, 1);

  UpdateJobRequest qos;
  qos.ImportJob = UpdateJobInfo{ImportQos{std::nullopt, 7}, std::nullopt};
  client_->UpdateJob(kUser, "job one", qos);
  EXPECT_EQ(client_->GetJob(kUser, "job one", GetJobRequest{}).Body->ImportJob->ImportQos->MaxImportTaskQps, 7);
  auto jobs = client_->ListJob(kUser, ListJobRequest{true, 1000, "", std::nullopt}).Body->ImportJobList;
  EXPECT_EQ(jobs->ImportJob->size(), 1u);

  client_->DeleteJob(kUser, "job one", DeleteJobRequest{false});
  client_->DeleteAgent(kUser, "agent one");
  client_->DeleteTunnel(kUser, tunnel);
  client_->DeleteAddress(kUser, "source place");
  EXPECT_EQ(client_->ListAddress(kUser, ListAddressRequest{}).Body->ImportAddressList->ImportAddress->size(), 1u);
}

TEST_F(ClientTest, EveryCallOfOneClientTravelsOverOneConnection) {
  httplib::Client control("127.0.0.1", port_);
  auto seeded = control.Post("/__emulator/seed", R"({"jobs":2100})", "application/json");
  ASSERT_TRUE(seeded);
  ASSERT_EQ(seeded->status, 200) << seeded->body;
  server_->Counters().Reset();

  // What listing every page does: three pages, one after the other.
  std::string marker;
  size_t listed = 0;
  for (int page = 0; page < 5; ++page) {
    auto list = client_->ListJob(kUser, ListJobRequest{std::nullopt, 1000, marker, std::nullopt})
                    .Body->ImportJobList;
    listed += list->ImportJob->size();
    if (!list->Truncated.value_or(false)) break;
    marker = list->NextMarker.value_or("");
  }
  EXPECT_EQ(listed, 2100u);
  client_->GetJob(kUser, "seed-job-0000007", GetJobRequest{});

  auto stats = server_->Counters().ToJson();
  EXPECT_EQ(IntAt(stats, {"connections"}), 1);
  EXPECT_EQ(IntAt(stats, {"requests"}), 4);
  EXPECT_EQ(IntAt(stats, {"operations", "ListJob", "requests"}), 3);
}

TEST_F(ClientTest, MissingResourcesArriveAsServiceErrors) {
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"job", [&] { client_->GetJob(kUser, "nope", GetJobRequest{}); }, "NoSuchImportJob"},
      {"agent", [&] { client_->GetAgent(kUser, "nope"); }, "NoSuchImportAgent"},
      {"tunnel", [&] { client_->GetTunnel(kUser, "nope"); }, "NoSuchImportTunnel"},
      {"address", [&] { client_->VerifyAddress(kUser, "nope"); }, "NoSuchImportAddress"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no failure";
    } catch (const xfr::pipeline::SDKError& e) {
      EXPECT_EQ(e.Code, c.code);
      EXPECT_EQ(e.StatusCode, 404);
      EXPECT_NE(e.Data.value_or("").find("requestId"), std::string::npos);
    }
  }
}

}  // namespace
