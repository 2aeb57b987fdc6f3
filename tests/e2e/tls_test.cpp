// The same chain over real TLS: the emulator serves HTTPS with a throw-away
// certificate, and the built xfrutil trusts it only when SSL_CERT_FILE names it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e/e2e_support.h"
#include "e2e/service_seed.h"
#include "support/emulator_process.h"
#include "support/fixtures.h"

namespace xfr::e2e {
namespace {

using testing::ReadFile;

TEST(TlsE2E, TheServiceCertificateIsTrustedOnlyWhenNamed) {
  ScratchDir scratch;
  ASSERT_FALSE(scratch.Path().empty());
  const std::filesystem::path home = scratch.Path("home");
  const std::filesystem::path data = scratch.Path("data");
  const std::filesystem::path other_dir = scratch.Path("other");
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(other_dir);
  emulator::TlsFiles tls = emulator::MakeSelfSignedCertificate(scratch.Path());
  // A certificate for the same host that the service does not hold.
  emulator::TlsFiles other = emulator::MakeSelfSignedCertificate(other_dir);

  emulator::EmulatorProcess emu(
      XFR_EMULATOR_BINARY,
      {"--data-root", data.string(), "--tls-cert", tls.cert.string(), "--tls-key",
       tls.key.string()},
      {{"XFR_EMULATOR_ACCESS_KEY_ID", kKeyId}, {"XFR_EMULATOR_ACCESS_KEY_SECRET", kSecret}});
  const std::string endpoint = "https://127.0.0.1:" + std::to_string(emu.Port());
  pipeline::RuntimeOptions trust;
  trust.Ca = ReadFile(tls.cert);
  Seeded seeded = SeedAll(endpoint, data, trust);
  ASSERT_FALSE(seeded.tunnel_id.empty());

  struct Case {
    std::string what;
    std::string cert_file;  // SSL_CERT_FILE, unset when empty
    bool succeeds;
  } cases[] = {
      {"certificate named", tls.cert.string(), true},
      {"nothing named", "", false},
      {"another certificate named", other.cert.string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> env = {{"HOME", home.string()},
                                              {"XFR_ENDPOINT", endpoint},
                                              {"XFR_USERID", kUserId},
                                              {"XFR_ACCESSKEYID", kKeyId},
                                              {"XFR_ACCESSKEYSECRET", kSecret}};
    if (!c.cert_file.empty()) env["SSL_CERT_FILE"] = c.cert_file;
    Outcome o = RunXfr({"get-tunnel", seeded.tunnel_id}, env);
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.out.find(kSecret), std::string::npos) << o.out;
    if (c.succeeds) {
      EXPECT_EQ(o.status, 0) << o.out;
      EXPECT_EQ(Member(o.envelope, "Code"), "success");
      EXPECT_EQ(Member(o.envelope, "Data.TunnelId"), seeded.tunnel_id);
      EXPECT_EQ(Member(o.envelope, "Data.TunnelQos.MaxQps"), "10");
    } else {
      EXPECT_EQ(o.status, 1) << o.out;
      EXPECT_EQ(Member(o.envelope, "Code"), "fail");
      EXPECT_EQ(Member(o.envelope, "ErrorCode"), "GetTunnelErr");
      EXPECT_NE(Member(o.envelope, "ErrorMsg").find("certificate"), std::string::npos) << o.out;
      EXPECT_EQ(o.out.find("\"success\""), std::string::npos) << o.out;
    }
  }
}

// The commands that make several calls keep one connection, and so one TLS
// handshake, for the whole run; counted on the emulator's side. Reading the
// counters is itself one more connection.
TEST(TlsE2E, ACommandOfManyCallsUsesOneConnectionAndOneHandshake) {
  ScratchDir scratch;
  ASSERT_FALSE(scratch.Path().empty());
  const std::filesystem::path home = scratch.Path("home");
  std::filesystem::create_directories(home);
  emulator::TlsFiles tls = emulator::MakeSelfSignedCertificate(scratch.Path());
  const std::filesystem::path data = scratch.Path("data");
  auto emu = StartEmulator(data, &tls, {"--seed-jobs", "2500"});
  const std::string endpoint = "https://127.0.0.1:" + std::to_string(emu->Port());
  auto env = ConnectionEnv(home, endpoint);
  env["SSL_CERT_FILE"] = tls.cert.string();
  const std::string ca = tls.cert.string();
  // A job that has run, so that its status takes the run's figures too.
  ASSERT_EQ(RunXfr({"start-job", "seed-job-0000001"}, env).status, 0);
  FollowJob("seed-job-0000001", env);

  const std::vector<std::vector<std::string>> runs = {
      {"get-job-status", "seed-job-0000001"},
      {"list-job", "--json"},  // three pages
      {"deploy-agent", "a1", "--agent-endpoint", "http://127.0.0.1:1", "--deploy-method", "default",
       "--force"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args.front());
    EmulatorControl(endpoint, "DELETE", "/__emulator/stats", "", ca);
    Outcome o = RunXfr(args, env);
    EXPECT_EQ(o.status, 0) << o.out;
    const codec::Value stats =
        codec::ParseJson(EmulatorControl(endpoint, "GET", "/__emulator/stats", "", ca));
    EXPECT_GT(std::stoi(Member(stats, "requests")), 1) << codec::WriteJson(stats);
    EXPECT_EQ(Member(stats, "connections"), "2");
    EXPECT_EQ(Member(stats, "tlsHandshakes"), "2");
  }
}

}  // namespace
}  // namespace xfr::e2e
