#pragma once
// Fills a running emulator with one resource of each kind through the
// program's own service client (the create commands do not exist yet), so that
// the read commands have something to find.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/client_factory.h"
#include "e2e/e2e_support.h"
#include "service/client.h"
#include "support/clean_proxy_env.h"
#include "support/emulator_process.h"
#include "support/run_xfr.h"
#include "support/tls_certificates.h"

namespace xfr::e2e {

inline constexpr const char* kKeyId = "e2e-key-id";
inline constexpr const char* kSecret = "e2e-Secret-7Hq";
inline constexpr const char* kUserId = "1234567890";
// Names with blanks: they travel percent-encoded and must still be signed right.
inline constexpr const char* kAddress = "source place";
inline constexpr const char* kDestAddress = "dest place";
inline constexpr const char* kGoneAddress = "gone place";  // its directory does not exist
inline constexpr const char* kAgent = "agent one";
inline constexpr const char* kJob = "job one";

struct Seeded {
  std::string tunnel_id;
  std::string job_version;
};

// The emulator as its own process on a free port, taking the suite's key pair
// and keeping local addresses under `data_root`; with `tls`, over HTTPS; with
// `more`, further flags of its own.
inline std::unique_ptr<emulator::EmulatorProcess> StartEmulator(
    const std::filesystem::path& data_root, const emulator::TlsFiles* tls = nullptr,
    const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"--data-root", data_root.string()};
  if (tls) args.insert(args.end(), {"--tls-cert", tls->cert.string(), "--tls-key", tls->key.string()});
  args.insert(args.end(), more.begin(), more.end());
  return std::make_unique<emulator::EmulatorProcess>(
      XFR_EMULATOR_BINARY, args,
      std::map<std::string, std::string>{{"XFR_EMULATOR_ACCESS_KEY_ID", kKeyId},
                                         {"XFR_EMULATOR_ACCESS_KEY_SECRET", kSecret}});
}

// An authority made at test time and a certificate it signed for 127.0.0.1
// and localhost, both written into `dir`.
struct TestPki {
  emulator::TlsFiles ca, server;
  // What the program's own client needs to trust the authority.
  pipeline::RuntimeOptions Trust() const {
    pipeline::RuntimeOptions trust;
    trust.Ca = testing::capture::ReadWhole(ca.cert);
    return trust;
  }
};
inline TestPki MakeTestPki(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  TestPki pki;
  pki.ca = emulator::MakeCertificateAuthority(dir);
  pki.server = emulator::MakeServerCertificate(dir, pki.ca);
  return pki;
}

// The connection settings as the environment gives them to xfrutil.
inline std::map<std::string, std::string> ConnectionEnv(const std::filesystem::path& home,
                                                        const std::string& endpoint) {
  return {{"HOME", home.string()},
          {"XFR_ENDPOINT", endpoint},
          {"XFR_USERID", kUserId},
          {"XFR_ACCESSKEYID", kKeyId},
          {"XFR_ACCESSKEYSECRET", kSecret}};
}

// A test with its own emulator over HTTP on the scratch data root (given
// `flags` of the emulator's own), started before the test's set-up goes on,
// and the connection settings that reach it.
class EmulatorTest : public ScratchTest {
 protected:
  explicit EmulatorTest(std::vector<std::string> flags = {}) : flags_(std::move(flags)) {}
  void SetUp() override {
    ScratchTest::SetUp();
    if (HasFatalFailure()) return;
    emulator_ = StartEmulator(data_, nullptr, flags_);
    endpoint_ = "http://127.0.0.1:" + std::to_string(emulator_->Port());
  }
  std::map<std::string, std::string> Env() const { return ConnectionEnv(home_, endpoint_); }

  std::unique_ptr<emulator::EmulatorProcess> emulator_;
  std::string endpoint_;

 private:
  std::vector<std::string> flags_;
};

inline std::unique_ptr<service::Client> ClientFor(const std::string& endpoint) {
  cli::BaseOptions base;
  base.Endpoint = endpoint;
  base.Userid = kUserId;
  base.AccessKeyId = kKeyId;
  base.AccessKeySecret = kSecret;
  return cli::NewClient(base);
}

// The request for a local address over `prefix` under the data root.
inline service::CreateAddressRequest LocalAddressRequest(const std::string& name,
                                                         const std::string& prefix) {
  service::CreateAddressRequest req;
  req.ImportAddress.emplace();
  req.ImportAddress->Name = name;
  req.ImportAddress->AddressDetail.emplace();
  req.ImportAddress->AddressDetail->AddressType = "local";
  req.ImportAddress->AddressDetail->Prefix = prefix;
  return req;
}

// The request for a job that copies all of `src` to `dst`, overwriting.
inline service::CreateJobRequest CopyJobRequest(const std::string& name, const std::string& src,
                                                const std::string& dst) {
  service::CreateJobRequest req;
  req.ImportJob.emplace();
  req.ImportJob->Name = name;
  req.ImportJob->SrcAddress = src;
  req.ImportJob->DestAddress = dst;
  req.ImportJob->OverwriteMode = "always";
  req.ImportJob->TransferMode = "all";
  return req;
}

// Creates a tunnel with speed limits, an agent on it, three local addresses
// (two whose directories are made under `data_root`, one whose directory is
// missing) and a job between the first two. `runtime` carries what the
// connection needs (the certificate to trust, for HTTPS).
inline Seeded SeedAll(const std::string& endpoint, const std::filesystem::path& data_root,
                      const pipeline::RuntimeOptions& runtime = {}) {
  auto client = ClientFor(endpoint);
  Seeded s;

  service::CreateTunnelRequest ct;
  ct.ImportTunnel = service::CreateTunnelInfo{"e2e", service::TunnelQos{1048576, 10}};
  auto tunnel = client->CreateTunnelWithOptions(kUserId, ct, {}, runtime);
  if (tunnel.Headers) {
    if (auto it = tunnel.Headers->find("x-qbk-import-tunnel-id"); it != tunnel.Headers->end()) {
      s.tunnel_id = it->second;
    }
  }

  service::CreateAgentRequest ca;
  ca.ImportAgent = service::CreateAgentInfo{"http://127.0.0.1:1", "default", kAgent, std::nullopt,
                                            s.tunnel_id};
  client->CreateAgentWithOptions(kUserId, ca, {}, runtime);

  std::filesystem::create_directories(data_root / "src");
  std::filesystem::create_directories(data_root / "dst");
  for (auto [name, prefix] : {std::pair{kAddress, "src"}, std::pair{kDestAddress, "dst"},
                              std::pair{kGoneAddress, "gone"}}) {
    service::CreateAddressRequest req = LocalAddressRequest(name, prefix);
    req.ImportAddress->AddressDetail->AgentList = kAgent;
    req.ImportAddress->AddressDetail->HdfsAuthConfig.emplace();
    client->CreateAddressWithOptions(kUserId, req, {}, runtime);
  }

  client->CreateJobWithOptions(kUserId, CopyJobRequest(kJob, kAddress, kDestAddress), {}, runtime);
  auto job = client->GetJobWithOptions(kUserId, kJob, service::GetJobRequest{}, {}, runtime);
  if (job.Body && job.Body->ImportJob) s.job_version = job.Body->ImportJob->Version.value_or("");
  return s;
}

// An EmulatorTest whose service holds one resource of each kind (SeedAll),
// seeded before the test's own set-up goes on.
class SeededTest : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    seeded_ = SeedAll(endpoint_, data_);
    ASSERT_FALSE(seeded_.tunnel_id.empty());
    ASSERT_FALSE(seeded_.job_version.empty());
  }
  Seeded seeded_;
};

}  // namespace xfr::e2e
