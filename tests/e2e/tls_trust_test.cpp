// Every command family over real TLS: the emulator serves HTTPS with a
// certificate from an authority made at test time. The built xfrutil trusts
// that authority when SSL_CERT_FILE names its certificate, or when
// SSL_CERT_DIR holds it under its subject hash; without either, or when the
// service shows a certificate for another host name, each command ends in a
// failure envelope that says so, under the code of the call it could not make.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include "e2e/e2e_support.h"
#include "e2e/service_seed.h"
#include "support/emulator_process.h"

namespace xfr::e2e {
namespace {

namespace fs = std::filesystem;

class TlsTrustE2E : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    if (HasFatalFailure()) return;
    pki_ = MakeTestPki(scratch_.Path("pki"));
    emulator_ = StartEmulator(data_, &pki_.server);
    endpoint_ = "https://127.0.0.1:" + std::to_string(emulator_->Port());
    seeded_ = SeedAll(endpoint_, data_, pki_.Trust());
    ASSERT_FALSE(seeded_.tunnel_id.empty());
    std::ofstream(data_ / "src" / "a.txt") << "over TLS\n";
  }

  // One command of each family, in an order that works on the seeded service:
  // the job is created, started, followed to its end, and its report read.
  struct Step {
    std::string family;
    std::vector<std::string> args;
    std::string member, value;  // what its success envelope must hold
    std::string failure_code;   // its code when no connection can be made
  };
  std::vector<Step> Steps(const std::string& job) const {
    return {
        {"address", {"verify-address", kAddress}, "Data.Status", "available", "VerifyAddressErr"},
        {"agent", {"get-agent-status", kAgent}, "Code", "success", "GetAgentStatusErr"},
        {"tunnel", {"get-tunnel", seeded_.tunnel_id}, "Data.TunnelId", seeded_.tunnel_id,
         "GetTunnelErr"},
        {"job",
         {"create-job", job, "--src-address", kAddress, "--dest-address", kDestAddress,
          "--transfer-mode", "all", "--overwrite-mode", "always", "--create-report"},
         "Data.JobName", job, "CreateJobErr"},
        {"job", {"start-job", job}, "Code", "success", "UpdateJobErr"},
        {"composite", {"get-job-status", job}, "Data.Status", "succeed", "GetJobErr"},
        {"report", {"get-report", job, "--runtime-id", "1"}, "Data.TotalCount", "1",
         "GetJobErr"},
        {"list", {"list-job", "--json", "--name-filter", job}, "Data.0.Name", job, "ListJobErr"},
        {"composite", {"deploy-agent", kAgent}, "Code", "success", "GetAgentErr"},
    };
  }

  TestPki pki_;
  std::unique_ptr<emulator::EmulatorProcess> emulator_;
  std::string endpoint_;
  Seeded seeded_;
};

TEST_F(TlsTrustE2E, EachFamilyWorksWhenTheAuthorityIsTrusted) {
  const fs::path hashed = scratch_.Path("certs");
  const fs::path link = emulator::LinkUnderSubjectHash(hashed, pki_.ca.cert);
  ASSERT_TRUE(fs::is_symlink(link));
  struct Trust {
    std::string variable, value;
  } trusts[] = {{"SSL_CERT_FILE", pki_.ca.cert.string()}, {"SSL_CERT_DIR", hashed.string()}};
  for (const auto& trust : trusts) {
    SCOPED_TRACE(trust.variable);
    auto env = ConnectionEnv(home_, endpoint_);
    env[trust.variable] = trust.value;
    for (const auto& step : Steps("job over " + trust.variable)) {
      SCOPED_TRACE(step.args.front());
      Outcome o = step.args.front() == "get-job-status"
                      ? Outcome{0, false, "", "", FollowJob(step.args[1], env)}
                      : RunXfr(step.args, env);
      EXPECT_EQ(o.status, 0) << o.out;
      EXPECT_EQ(Member(o.envelope, "Code"), "success") << o.out;
      EXPECT_EQ(Member(o.envelope, step.member), step.value) << o.out;
    }
  }
  // The job's copy went through as well.
  EXPECT_EQ(testing::capture::ReadWhole(data_ / "dst" / "a.txt"), "over TLS\n");
}

TEST_F(TlsTrustE2E, AnUntrustedOrMisnamedCertificateFailsEachFamilyClearly) {
  // The same authority, but a certificate for another host name.
  emulator::TlsFiles elsewhere = emulator::MakeServerCertificate(
      scratch_.Path("pki"), pki_.ca, {"service.example"}, "elsewhere");
  auto misnamed = StartEmulator(data_, &elsewhere);
  const std::string misnamed_endpoint = "https://127.0.0.1:" + std::to_string(misnamed->Port());

  struct Case {
    std::string what, endpoint, cert_file, says;
  } cases[] = {
      {"no authority named", endpoint_, "", "certificate problem"},
      {"certificate for another host", misnamed_endpoint, pki_.ca.cert.string(),
       "no alternative certificate subject name matches target host name '127.0.0.1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto env = ConnectionEnv(home_, c.endpoint);
    if (!c.cert_file.empty()) env["SSL_CERT_FILE"] = c.cert_file;
    for (const auto& step : Steps("never made")) {
      SCOPED_TRACE(step.args.front());
      Outcome o = RunXfr(step.args, env);
      EXPECT_FALSE(o.timed_out);
      EXPECT_EQ(o.status, 1) << o.out;
      EXPECT_EQ(Member(o.envelope, "Code"), "fail") << o.out;
      EXPECT_EQ(Member(o.envelope, "ErrorCode"), step.failure_code) << o.out;
      const std::string message = Member(o.envelope, "ErrorMsg");
      // The request it could not make: method and address.
      EXPECT_TRUE(message.substr(message.find(' ') + 1).starts_with(c.endpoint + "/")) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      // Nothing but the envelope: no half-done output before it.
      EXPECT_TRUE(o.out.starts_with("{\n  \"Code\": \"fail\"")) << o.out;
    }
  }
  // Nothing was created by the refused runs.
  EXPECT_THROW(ClientFor(endpoint_)->GetJobWithOptions(kUserId, "never made",
                                                      service::GetJobRequest{}, {}, pki_.Trust()),
               std::exception);
}

// A trust store that is a device, a pipe with no writer or a huge file is
// refused at once, before any memory or time goes into it; a pipe beside the
// certificates of a folder is passed over.
TEST_F(TlsTrustE2E, TrustedCertificateFilesAreReadOnlyWhenRegularAndBounded) {
  const fs::path fifo = scratch_.Path("fifo.pem");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path huge = scratch_.Path("huge.pem");
  { std::ofstream(huge) << "-----BEGIN CERTIFICATE-----\n"; }
  fs::resize_file(huge, uint64_t{3} << 30);  // sparse: nothing is written
  const fs::path big_dir = scratch_.Path("big-dir");
  fs::create_directories(big_dir);
  fs::create_symlink(huge, big_dir / "bundle.pem");
  const fs::path mixed_dir = scratch_.Path("mixed-dir");
  fs::create_directories(mixed_dir);
  fs::copy_file(pki_.ca.cert, mixed_dir / "ca.pem");
  ASSERT_EQ(mkfifo((mixed_dir / "pipe.pem").c_str(), 0600), 0);

  struct Case {
    std::string variable, value, says;  // says "" for a run that succeeds
  } cases[] = {
      {"SSL_CERT_FILE", "/dev/zero", "open /dev/zero: not a regular file (it is a character device)"},
      {"SSL_CERT_FILE", fifo.string(), "open " + fifo.string() + ": not a regular file (it is a named pipe)"},
      {"SSL_CERT_FILE", huge.string(),
       "read " + huge.string() + ": the file is larger than 16 MiB (3221225472 bytes); "
       "a file of trusted certificates is a PEM bundle"},
      {"SSL_CERT_DIR", big_dir.string(), "the file is larger than 16 MiB (3221225472 bytes)"},
      {"SSL_CERT_DIR", mixed_dir.string(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable + "=" + c.value);
    auto env = ConnectionEnv(home_, endpoint_);
    env[c.variable] = c.value;
    env["XFR_REQUEST_TIMEOUT"] = "5";
    Outcome o = RunXfr({"get-tunnel", seeded_.tunnel_id}, env);
    EXPECT_FALSE(o.timed_out);
    if (c.says.empty()) {
      EXPECT_EQ(o.status, 0) << o.out;
      EXPECT_EQ(Member(o.envelope, "Data.TunnelId"), seeded_.tunnel_id) << o.out;
      continue;
    }
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_EQ(Member(o.envelope, "ErrorCode"), "GetTunnelErr") << o.out;
    EXPECT_NE(Member(o.envelope, "ErrorMsg").find(c.says), std::string::npos) << o.out;
  }
}

}  // namespace
}  // namespace xfr::e2e
