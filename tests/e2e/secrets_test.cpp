// A representative run of every command family with everything that could
// spill a secret switched on: the request trace (DEBUG=tovi), the command log
// (--log-dir), HTTPS through a proxy that wants a password, a security token
// and an unused key secret in the environment, an address secret, failures of
// several kinds. No secret may appear in standard output, standard error or
// the command log, except the key pair in deploy-agent's deploy command line,
// which is printed on purpose. (The capture scan after the suite checks the
// same over every run of every end-to-end test.)
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "e2e/e2e_support.h"
#include "e2e/service_seed.h"
#include "support/emulator_process.h"
#include "support/loopback.h"

namespace xfr::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProxyUser = "xfr-user";
constexpr const char* kProxyPassword = "Pr0xy-Pass_9";
constexpr const char* kToken = "Sts-Token-8Vb2x";
constexpr const char* kUnusedSecret = "Env-Secret-Unused-4t";
constexpr const char* kAddressSecret = "Addr-Secret-5Rw";
constexpr const char* kWrongSecret = "Wrong-Secret-2Lm";

TEST(SecretsE2E, NoRunOfAnyFamilyShowsASecret) {
  ScratchDir scratch;
  ASSERT_FALSE(scratch.Path().empty());
  const fs::path home = scratch.Path("home"), data = scratch.Path("data"),
                 logs = scratch.Path("logs");
  fs::create_directories(home);
  fs::create_directories(data / "src");
  fs::create_directories(data / "dst");
  std::ofstream(data / "src" / "good.txt") << "good\n";
  fs::create_symlink("late.txt", data / "src" / "bad.txt");
  const TestPki pki = MakeTestPki(scratch.Path("pki"));
  auto emulator = StartEmulator(data, &pki.server);
  const std::string endpoint = "https://127.0.0.1:" + std::to_string(emulator->Port());
  testing::TinyProxy proxy(kProxyUser, kProxyPassword);
  ASSERT_TRUE(proxy.ready());
  const std::string proxy_url = "http://" + std::string(kProxyUser) + ":" + kProxyPassword +
                                "@127.0.0.1:" + std::to_string(proxy.port());

  // The key pair comes from the configuration file written by auth-config; the
  // environment's secret is never used and never shown.
  std::map<std::string, std::string> env = {{"HOME", home.string()},
                                            {"SSL_CERT_FILE", pki.ca.cert.string()},
                                            {"HTTPS_PROXY", proxy_url},
                                            {"KESTREL_CLOUD_SECURITY_TOKEN", kToken},
                                            {"XFR_ACCESSKEYSECRET", kUnusedSecret},
                                            {"DEBUG", "tovi"}};
  const std::vector<std::string> secrets = {kSecret,        kProxyPassword, kToken,
                                            kUnusedSecret,  kAddressSecret, kWrongSecret,
                                            gateway::Base64Encode(std::string(kProxyUser) + ":" +
                                                                  kProxyPassword)};
  size_t logged_runs = 0;
  auto check = [&](const std::vector<std::string>& args, const Outcome& o) {
    SCOPED_TRACE(args.front());
    EXPECT_FALSE(o.timed_out);
    const std::string out = testing::capture::WithoutDeployCommand(o.out);
    const std::string log = testing::capture::ReadWhole(logs / "xfrutil.log");
    for (const auto& s : secrets) {
      EXPECT_EQ(out.find(s), std::string::npos) << "standard output holds " << s << ":\n" << out;
      EXPECT_EQ(o.err.find(s), std::string::npos) << "standard error holds " << s;
      EXPECT_EQ(log.find(s), std::string::npos) << "the command log holds " << s << ":\n" << log;
    }
    EXPECT_EQ(out.find("Proxy-Authorization"), std::string::npos) << out;
    EXPECT_EQ(out.find("x-qbk-security-token"), std::string::npos) << out;
    if (args.front() == "list-profile") {
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), static_cast<long>(++logged_runs)) << log;
    } else if (args.front() != "auth-config") {
      // The trace was on and every run was logged, so there was something to look at.
      const bool traced = out.find("> GET https://") != std::string::npos ||
                          out.find("> POST https://") != std::string::npos ||
                          out.find("> PUT https://") != std::string::npos;
      EXPECT_TRUE(traced) << out;
      EXPECT_NE(out.find("\n> authorization: "), std::string::npos) << out;
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), static_cast<long>(++logged_runs)) << log;
    }
  };
  auto run = [&](std::vector<std::string> args, const std::string& input = "") {
    if (args.front() != "auth-config") args.insert(args.end(), {"--log-dir", logs.string()});
    Outcome o = RunXfr(args, env, input);
    check(args, o);
    return o;
  };
  auto ok = [&](std::vector<std::string> args) {
    Outcome o = run(args);
    EXPECT_EQ(o.status, 0) << o.out;
    return o;
  };
  auto fails = [&](std::vector<std::string> args, const std::string& code) {
    Outcome o = run(args);
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_EQ(Member(o.envelope, "ErrorCode"), code) << o.out;
    return o;
  };

  // Settings.
  EXPECT_EQ(run({"auth-config"}, std::string(kKeyId) + "\n" + kSecret + "\n" + endpoint + "\n" +
                                     kUserId + "\n")
                .status,
            0);
  // Tunnel and agent, the composite way; its deploy line carries the key pair
  // on purpose.
  Outcome deploy = ok({"deploy-agent", "secret agent", "--force", "--agent-endpoint",
                       "http://127.0.0.1:1", "--deploy-method", "default"});
  EXPECT_NE(Member(deploy.envelope, "Data.DeployCmd").find(std::string(" -k ") + kSecret + " "),
            std::string::npos);
  const std::string tunnel = [&] {
    const std::string line = Member(deploy.envelope, "Data.DeployCmd");
    const size_t at = line.find(" -t ") + 4;
    return line.substr(at, line.find(' ', at) - at);
  }();
  ok({"get-tunnel", tunnel});
  ok({"update-tunnel", tunnel, "--max-qps", "20"});
  ok({"get-agent", "secret agent"});
  ok({"get-agent-status", "secret agent"});
  // Addresses, one of them holding a secret of its storage.
  ok({"create-address", "secret src", "--address-type", "local", "--prefix", "src",
      "--agent-list", "secret agent", "--access-secret", kAddressSecret});
  ok({"create-address", "secret dst", "--address-type", "local", "--prefix", "dst"});
  ok({"get-address", "secret src"});
  ok({"verify-address", "secret dst"});
  // A job with one object that cannot be read, its status, its retry.
  ok({"create-job", "secret job", "--src-address", "secret src", "--dest-address", "secret dst",
      "--transfer-mode", "all", "--overwrite-mode", "always", "--create-report"});
  ok({"start-job", "secret job"});
  EXPECT_EQ(Member(FollowJob("secret job", env), "Data.Status"), "failed");
  std::ofstream(data / "src" / "late.txt") << "late\n";
  ok({"get-job-status", "secret job"});
  ok({"get-job-result", "secret job", "--runtime-id", "1"});
  ok({"retry-job", "secret job"});
  ok({"get-report", "secret job", "--runtime-id", "1"});
  // Listings, as tables and as JSON.
  ok({"list-job"});
  ok({"list-address", "--json"});
  ok({"list-job-history", "secret job"});
  ok({"list-tunnel", "--json"});
  ok({"list-agent"});
  // The diagnosis and the profiles show where the secret comes from, never it.
  ok({"doctor"});
  ok({"doctor", "--json"});
  ok({"list-profile"});
  ok({"list-profile", "--json"});
  // Failures: the service's refusals, a wrong key secret, a wrong proxy password.
  fails({"create-report", "secret job", "--runtime-id", "1"}, "ImportReportAlreadyExist");
  fails({"get-job", "no such job"}, "NoSuchImportJob");
  fails({"get-job", "secret job", "-k", kWrongSecret}, "SignatureDoesNotMatch");
  env["HTTPS_PROXY"] = "http://" + std::string(kProxyUser) + ":" + kWrongSecret + "@127.0.0.1:" +
                       std::to_string(proxy.port());
  fails({"get-job-status", "secret job"}, "GetJobErr");
}

}  // namespace
}  // namespace xfr::e2e
