/*
 * Starts the built emulator as a child process and checks what can be seen from outside: options,
 * exit status, keys from the environment, TLS, and the clock. One test sends signed requests over
 * HTTPS, one runs the binary to its end with options it must refuse, and one starts a new process
 * for each clock setting. All of it is compiled only when XFR_EMULATOR_BINARY is defined.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "support/emulator_process.h"
#include "emulator_fixture.h"
#include "gateway/signer.h"
#include "service_client.h"

using namespace xfr::emulator;
using namespace std::chrono_literals;

namespace {

#ifdef XFR_EMULATOR_BINARY
// The macro must expand to a string literal with the binary's path.
constexpr const char* kBinary = XFR_EMULATOR_BINARY;

class ProcessTest : public test_support::DataRootTest {
 protected:
  // Environment for the child. The HTTPS test passes no key options, so its signed requests can
  // succeed only if these variables are read.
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
  // A shell splits the command, so no value in args may hold spaces or characters special to the
  // shell.
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {-1, ""};
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // pclose gives a wait status, not an exit status. A process ended by a signal yields -1, which
  // no exit status can equal.
  int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(ProcessTest, ServesHttpsWithKeysFromTheEnvironmentAndStopsOnSigterm) {
  TlsFiles tls = MakeSelfSignedCertificate(base_);
  EmulatorProcess emu(kBinary,
                      {"--data-root", root_.string(), "--tls-cert", tls.cert.string(),
                       "--tls-key", tls.key.string(), "--seed-jobs", "3", "--keep-alive-s", "5"},
                      Keys());
  ASSERT_GT(emu.Port(), 0);

  httplib::SSLClient client("127.0.0.1", emu.Port());
  // The certificate is self-signed, so it serves as its own authority and verification can stay
  // on.
  client.set_ca_cert_path(tls.cert.c_str());
  client.enable_server_certificate_verification(true);
  // Needed for the check at the end that a single connection carried every request.
  client.set_keep_alive(true);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(10, 0);
  // The path and query are signed, while target is what goes over the wire. Both must describe the
  // same request, or the signature will not match.
  auto signed_get = [&](const std::string& path, const xfr::gateway::StringMap& query,
                        const std::string& target) {
    xfr::gateway::StringMap headers{{"host", "127.0.0.1"}};
    // Must run before the headers are assembled: it adds the date and content hash to `headers`,
    // and those same values have to be sent.
    std::string auth = xfr::gateway::GetAuthorization("v4", "", path, "GET", query, headers, "pid",
                                                      "psecret", "cn-hangzhou",
                                                      std::chrono::system_clock::now());
    httplib::Headers h{{"authorization", auth},
                       {"x-qbk-date", *headers["x-qbk-date"]},
                       {"x-qbk-content-sha256", *headers["x-qbk-content-sha256"]}};
    return client.Get(target.c_str(), h);
  };
  auto res = signed_get("/agentlist", {}, "/agentlist");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("<ImportAgentList>"), std::string::npos);
  // The jobs seeded at the start.
  auto jobs = signed_get("/joblist", {{"count", "2"}}, "/joblist?count=2");
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->status, 200) << jobs->body;
  // Of the three seeded jobs, a page of two ends with number 2, and the marker repeats the last
  // name on the page.
  EXPECT_NE(jobs->body.find("<Name>seed-job-0000002</Name>"), std::string::npos) << jobs->body;
  EXPECT_NE(jobs->body.find("<NextMarker>seed-job-0000002</NextMarker>"), std::string::npos);
  auto health = client.Get("/__emulator/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  // All of it over one connection with one handshake.
  auto stats = client.Get("/__emulator/stats");
  ASSERT_TRUE(stats);
  // The stats request counts itself too. A second handshake would mean the connection had been
  // dropped between requests.
  EXPECT_NE(stats->body.find(R"("connections":1,"tlsHandshakes":1,)"), std::string::npos) << stats->body;

  EXPECT_EQ(emu.Stop(), 0);  // SIGTERM ends it cleanly
}

TEST_F(ProcessTest, CommandLineIsChecked) {
  auto [help_status, help] = RunToEnd("--help");
  EXPECT_EQ(help_status, 0);
  for (const char* option : {"--port", "--data-root", "--state", "--access-key-id",
                             "--access-key-secret", "--userid", "--region", "--step-ms",
                             "--tls-cert", "--tls-key", "--threads", "--keep-alive-s",
                             "--seed-jobs", "--clock-offset-s", "--max-skew-s"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // Given in every row, so that a refusal comes from the fault named in the row and not from a
  // missing data root.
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
           {"--access-key-id a --access-key-secret b --keep-alive-s 0" + root, "no keep-alive time"},
           {"--access-key-id a --access-key-secret b --seed-jobs -1" + root, "negative seed"},
           {"--access-key-id a --access-key-secret b --seed-jobs 1000001" + root, "seed too large"},
           {"--access-key-id a --access-key-secret b --clock-offset-s 864001" + root, "offset too far ahead"},
           {"--access-key-id a --access-key-secret b --clock-offset-s -864001" + root, "offset too far behind"},
           {"--access-key-id a --access-key-secret b --clock-offset-s 1.5" + root, "offset not whole"},
           {"--access-key-id a --access-key-secret b --max-skew-s 0" + root, "no skew allowed"},
           {"--access-key-id a --access-key-secret b --max-skew-s 86401" + root, "skew limit too long"},
           {"--access-key-id a --access-key-secret b --max-skew-s 15m" + root, "skew limit not a number"},
       }) {
    SCOPED_TRACE(c.why);
    // Returns only when the process ends. If a row were accepted, the emulator would go on serving
    // and the test would hang here instead of failing.
    auto [status, out] = RunToEnd(c.args);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(out.empty()) << out;  // no port printed
  }
}

// The time of an HTTP Date header ("Fri, 18 Dec 2026 11:06:31 GMT"); nullopt
// when it has another form or names the wrong weekday.
std::optional<std::chrono::system_clock::time_point> ParseHttpDate(const std::string& text) {
  std::tm tm{};
  std::istringstream in(text);
  // Makes the English day and month names readable whatever the global locale is.
  in.imbue(std::locale::classic());
  in >> std::get_time(&tm, "%a, %d %b %Y %H:%M:%S GMT");
  // get_time tolerates missing leading zeros and varying spaces; the fixed length of 29 characters
  // and the end-of-input check rule those out. fail() has to come first, since peeking at the end
  // of the input may set the fail state itself.
  if (in.fail() || in.peek() != EOF || text.size() != 29) return std::nullopt;
  // Kept aside because timegm overwrites the field. timegm also reads the time as UTC, where
  // mktime would apply the local zone.
  const int weekday = tm.tm_wday;
  const time_t t = timegm(&tm);  // sets the weekday that the date falls on
  if (tm.tm_wday != weekday) return std::nullopt;
  return std::chrono::system_clock::from_time_t(t);
}

// The service's clock runs as far off as the start asked: every answer's Date
// tells it, and a request is refused once its signing time is further away
// than the skew limit.
TEST_F(ProcessTest, ClockOffsetAndSkewLimitAreSettings) {
  using test_support::kKeyId;
  using test_support::kKeySecret;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // In seconds. Requests are signed by the machine's clock, so this is also the distance that
    // the skew limit is compared with: 600 passes by default and 1200 does not.
    int offset;
    int status;
  } cases[] = {
      {"the machine's clock", {}, 0, 200},
      {"ten minutes ahead, within the default limit", {"--clock-offset-s", "600"}, 600, 200},
      {"twenty minutes ahead", {"--clock-offset-s", "1200"}, 1200, 403},
      {"two minutes behind", {"--clock-offset-s", "-120"}, -120, 200},
      {"two minutes ahead, past a limit of one", {"--clock-offset-s", "120", "--max-skew-s", "60"},
       120, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--data-root", root_.string(), "--access-key-id", kKeyId,
                                     "--access-key-secret", kKeySecret};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EmulatorProcess emu(kBinary, args);
    test_support::ServiceClient client(emu.Port());
    // The two readings bracket the moment at which the service wrote its Date header.
    const auto before = std::chrono::system_clock::now();
    auto res = client.Send("GET", "/agentlist");
    const auto after = std::chrono::system_clock::now();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    // The status alone would not do, as an unsigned request gets a 403 as well.
    if (c.status == 403) {
      EXPECT_NE(res->body.find("<Code>RequestTimeTooSkewed</Code>"), std::string::npos) << res->body;
    }
    const std::string date = res->get_header_value("Date");
    const auto told = ParseHttpDate(date);
    ASSERT_TRUE(told) << date;
    // The header counts whole seconds.
    const std::chrono::seconds offset(c.offset);
    // Cutting to whole seconds can only lower the value, so the slack is needed on this side
    // alone: an answer at 10.8 s says 10, which is below a `before` of 10.7.
    EXPECT_GE(*told, before + offset - std::chrono::seconds(1)) << date;
    EXPECT_LE(*told, after + offset) << date;
    // A reset sets the clock back to where it started, not to the machine's.
    ASSERT_TRUE(client.Control("PUT", "/__emulator/clock", R"({"offsetSeconds":7})"));
    ASSERT_TRUE(client.Control("POST", "/__emulator/reset"));
    auto clock = client.Control("GET", "/__emulator/clock");
    ASSERT_TRUE(clock);
    // The comma closes the number; without it, 120 would also be found in 1200.
    EXPECT_NE(clock->body.find("\"offsetSeconds\":" + std::to_string(c.offset) + ","),
              std::string::npos)
        << clock->body;
  }
}
#endif

}  // namespace
