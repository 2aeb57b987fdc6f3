#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>

#include "support/emulator_process.h"
#include "emulator_fixture.h"
#include "gateway/signer.h"

using namespace xfr::emulator;
using namespace std::chrono_literals;

namespace {

#ifdef XFR_EMULATOR_BINARY
constexpr const char* kBinary = XFR_EMULATOR_BINARY;

class ProcessTest : public test_support::DataRootTest {
 protected:
  std::map<std::string, std::string> Keys() {
    return {{"XFR_EMULATOR_ACCESS_KEY_ID", "pid"}, {"XFR_EMULATOR_ACCESS_KEY_SECRET", "psecret"}};
  }
};

// Runs the binary to its end and returns its exit status and standard output.
std::pair<int, std::string> RunToEnd(const std::string& args) {
  std::string out;
  // Secrets of the surrounding environment must not fill in for missing options.
  const std::string command = "env -u XFR_ACCESSKEYSECRET -u XFR_EMULATOR_ACCESS_KEY_SECRET " +
                              std::string(kBinary) + " " + args + " 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {-1, ""};
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(ProcessTest, ServesHttpsWithKeysFromTheEnvironmentAndStopsOnSigterm) {
  TlsFiles tls = MakeSelfSignedCertificate(base_);
  EmulatorProcess emu(kBinary,
                      {"--data-root", root_.string(), "--tls-cert", tls.cert.string(),
                       "--tls-key", tls.key.string()},
                      Keys());
  ASSERT_GT(emu.Port(), 0);

  httplib::SSLClient client("127.0.0.1", emu.Port());
  client.set_ca_cert_path(tls.cert.c_str());
  client.enable_server_certificate_verification(true);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(10, 0);
  xfr::gateway::StringMap headers{{"host", "127.0.0.1"}};
  std::string auth = xfr::gateway::GetAuthorization("v4", "", "/agentlist", "GET", {}, headers,
                                                    "pid", "psecret", "cn-hangzhou",
                                                    std::chrono::system_clock::now());
  httplib::Headers h{{"authorization", auth},
                     {"x-qbk-date", *headers["x-qbk-date"]},
                     {"x-qbk-content-sha256", *headers["x-qbk-content-sha256"]}};
  auto res = client.Get("/agentlist", h);
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("<ImportAgentList>"), std::string::npos);
  auto health = client.Get("/__emulator/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);

  EXPECT_EQ(emu.Stop(), 0);  // SIGTERM ends it cleanly
}

TEST_F(ProcessTest, CommandLineIsChecked) {
  auto [help_status, help] = RunToEnd("--help");
  EXPECT_EQ(help_status, 0);
  for (const char* option : {"--port", "--data-root", "--state", "--access-key-id",
                             "--access-key-secret", "--userid", "--region", "--step-ms",
                             "--tls-cert", "--tls-key"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  const std::string root = " --data-root " + root_.string();
  struct Case {
    std::string args;
    const char* why;
  };
  for (const Case& c : std::vector<Case>{
           {"--access-key-id a" + root, "no secret"},
           {"--access-key-id a --access-key-secret b --port 70000" + root, "port out of range"},
           {"--access-key-id a --access-key-secret b --tls-cert x.pem" + root, "certificate without key"},
           {"--access-key-id a --access-key-secret b --bogus" + root, "unknown option"},
       }) {
    SCOPED_TRACE(c.why);
    auto [status, out] = RunToEnd(c.args);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(out.empty()) << out;  // no port printed
  }
}
#endif

}  // namespace
