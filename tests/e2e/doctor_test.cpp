// doctor against real files, the emulator and loopback servers: each setting's
// source, the configuration file's faults, the service's verdict on the
// credentials and the clock, TLS and certificates, and endpoints that refuse,
// stall or sit behind a refusing proxy. Every run is bounded; none may show a
// secret (the capture scan reads their output and command logs too).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "e2e/e2e_support.h"
#include "e2e/service_seed.h"
#include "support/emulator_process.h"
#include "support/loopback.h"
#include "support/under_wine.h"

namespace xfr::e2e {
namespace {

namespace fs = std::filesystem;

// One line of the text report after Rows() has cut it up. Tests fetch it by check name through
// RowOf(), compare result as a whole word, and often look only for a part of found, which may hold
// paths and other text that differs between runs.
struct Row {
  std::string result, found;
};

// The rows of doctor's text report by check: "<result> <check>  <found>",
// the advice on lines of its own.
std::map<std::string, Row> Rows(const std::string& text) {
  // Keyed by check name, so if a report printed the same check twice, the later row would replace
  // the earlier one.
  std::map<std::string, Row> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Column 6 is where a check's name starts, so a shorter line, an empty one included, holds no
    // row; the size test comes first because line[0] is read next. A leading space marks advice,
    // and " checks: " marks the summary line.
    if (line.size() < 7 || line[0] == ' ' || line.find(" checks: ") != std::string::npos) continue;
    const std::string result = line.substr(0, line.find(' '));
    const size_t gap = line.find("  ", 6);
    if (gap == std::string::npos) continue;
    const std::string check = line.substr(6, gap - 6);
    // A row with nothing but spaces after its name gets an empty found; substr() with npos would
    // throw.
    const size_t found = line.find_first_not_of(' ', gap);
    rows[check] = {result, found == std::string::npos ? "" : line.substr(found)};
  }
  return rows;
}

// The row of `check`, with a test failure naming the report when it is missing.
Row RowOf(const std::map<std::string, Row>& rows, const std::string& check,
          const std::string& report) {
  auto it = rows.find(check);
  if (it == rows.end()) {
    // The failure is not fatal and an empty Row comes back, so the caller's comparisons still run
    // and fail on their own instead of ending the test.
    ADD_FAILURE() << "no row " << check << " in:\n" << report;
    return {};
  }
  return it->second;
}

// Runs doctor with the test's own home folder, where Write() places the configuration files it is
// to find. The time limit and the search for the secret sit in Doctor(), so each run made through
// it gets both checks.
class DoctorE2E : public ScratchTest {
 protected:
  Outcome Doctor(std::map<std::string, std::string> env, std::vector<std::string> args = {}) {
    // emplace() adds HOME only when the caller has not set it, so a test can still choose another
    // home.
    env.emplace("HOME", home_.string());
    args.insert(args.begin(), "doctor");
    Outcome o = RunXfr(args, env);
    EXPECT_FALSE(o.timed_out) << o.out;
    // This looks for kSecret alone; a test that passes a different secret has to search for that
    // one itself.
    EXPECT_EQ(o.out.find(kSecret), std::string::npos) << o.out;
    return o;
  }
  std::string Write(const std::string& name, const std::string& text, unsigned mode = 0600) {
    const fs::path p = home_ / name;
    // Needed for names with a folder in them, such as ".xfrutilconfig.d/prod".
    fs::create_directories(p.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is on file
    // before the mode is set and before doctor reads it. Setting the mode afterwards also makes it
    // exact whatever the umask. The default 0600 keeps the "may read it" warning out of tests that
    // are not about it.
    std::ofstream(p, std::ios::binary) << text;
    ::chmod(p.string().c_str(), mode);
    return p.string();
  }
};

// The endpoint is pasted in without escaping, so it must not hold a quote or a backslash.
std::string ConfigJson(const std::string& endpoint) {
  return std::string(R"({"Endpoint":")") + endpoint + R"(","Userid":"1234","AccessKeySecret":")" +
         kSecret + R"(","AccessKeyId":")" + kKeyId + R"(","RegionId":""})";
}

// Each connection setting says where it came from; the secret only that it is
// set; the key id is masked.
TEST_F(DoctorE2E, EachSettingSaysWhereItCameFrom) {
  // The file and the profile differ only in their endpoint, so the endpoint row shows which of the
  // two was read.
  const std::string file = Write(".xfrutilconfig", ConfigJson("http://from-file.example:1"));
  const std::string profile =
      Write(".xfrutilconfig.d/prod", ConfigJson("http://from-profile.example:1"));
  struct Case {
    std::string what;
    std::map<std::string, std::string> env;
    std::vector<std::string> flags;
    std::string endpoint;  // the endpoint row's text
    std::string key_source;
  } cases[] = {
      {"the file", {}, {}, "http://from-file.example:1 (" + file + ")", file},
      {"a profile", {{"XFR_PROFILE", "prod"}}, {},
       "http://from-profile.example:1 (" + profile + ")", profile},
      {"a flag over the file", {}, {"-e", "http://from-flag.example:1", "-i", "AKIDFLAG5678"},
       "http://from-flag.example:1 (flag --endpoint)", "flag --access-key-id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.flags;
    // The endpoints here are example names with no server behind them; offline, the settings can
    // be judged without a connection failure turning the status to 1.
    args.push_back("--offline");
    Outcome o = Doctor(c.env, args);
    EXPECT_EQ(o.status, 0) << o.out;
    auto rows = Rows(o.out);
    EXPECT_EQ(RowOf(rows, "endpoint", o.out).found, c.endpoint);
    EXPECT_NE(RowOf(rows, "access key id", o.out).found.find("(" + c.key_source + ")"),
              std::string::npos);
    // Only the five characters "set (" are compared, because the source that follows differs by
    // case. In the flag case the endpoint and key id come from flags while the secret still comes
    // from the file.
    EXPECT_EQ(RowOf(rows, "access key secret", o.out).found.substr(0, 5), "set (");
    EXPECT_EQ(rows.count("credentials"), 0u);  // --offline sends nothing
  }
  // Without a file, the variables; without anything, failures saying where to set it.
  fs::remove(file);
  // The profile file is still on disk, but without XFR_PROFILE it is not chosen, so the variables
  // are what is left.
  Outcome env = Doctor({{"XFR_ENDPOINT", "http://from-env.example:1"},
                        {"XFR_ACCESSKEYID", kKeyId},
                        {"XFR_ACCESSKEYSECRET", kSecret}},
                       {"--offline"});
  auto rows = Rows(env.out);
  EXPECT_EQ(RowOf(rows, "endpoint", env.out).found,
            "http://from-env.example:1 (variable XFR_ENDPOINT)");
  EXPECT_EQ(RowOf(rows, "access key secret", env.out).found,
            "set (variable XFR_ACCESSKEYSECRET)");
  // Having no default file is not a fault, unlike a profile that was asked for by name and is
  // missing, which the next test expects to fail.
  EXPECT_EQ(RowOf(rows, "configuration file", env.out).result, "ok");
  Outcome none = Doctor({}, {"--offline", "--json"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(Member(none.envelope, "ErrorCode"), "DoctorFoundFailures");
  EXPECT_NE(Member(none.envelope, "ErrorMsg").find("access key secret: not set"),
            std::string::npos)
      << none.out;
}

TEST_F(DoctorE2E, TheFilesFaultsAreRows) {
  struct Case {
    std::string what;
    // A function rather than a prepared file, because the home folder is emptied at the start of
    // each case; anything written while the table is built would be gone by then.
    std::function<void()> arrange;
    std::map<std::string, std::string> env;
    std::vector<std::string> flags;
    std::string check, result, found;  // a part of the row's text
  } cases[] = {
      {"malformed", [&] { Write(".xfrutilconfig", "{\"Endpoint\": 5"); }, {}, {},
       "configuration file", "fail", ".xfrutilconfig"},
      {"a folder in its place", [&] { fs::create_directories(home_ / ".xfrutilconfig"); }, {}, {},
       "configuration file", "fail", "not a regular file"},
      {"readable by others",
       [&] { Write(".xfrutilconfig", ConfigJson("http://h.example:1"), 0644); }, {}, {},
       "configuration file", "warn", "may read it"},
      {"a missing profile", [] {}, {{"XFR_PROFILE", "staging"}}, {}, "configuration file",
       "fail", "does not exist"},
      {"a profile name with a separator", [] {}, {{"XFR_PROFILE", "a/b"}}, {}, "profile", "fail",
       "path separator"},
      {"a profile name of a device", [] {}, {{"XFR_PROFILE", "aux"}}, {}, "profile", "fail",
       "device"},
      {"a log folder that is a file", [&] { Write("log-file", "x"); }, {},
       {"--log-dir", (home_ / "log-file").string()}, "command log", "fail", "log-file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // Starts each case from an empty home. Without this, the folder left at .xfrutilconfig by the
    // second case would keep the third from writing its file there.
    fs::remove_all(home_, ec);
    fs::create_directories(home_);
    c.arrange();
    // Who else may read a file is the access list's business under Windows.
    if (c.result == "warn" && testing::ProgramRunsUnderWine()) continue;
    std::vector<std::string> args = c.flags;
    args.push_back("--offline");
    Outcome o = Doctor(c.env, args);
    auto rows = Rows(o.out);
    const Row row = RowOf(rows, c.check, o.out);
    EXPECT_EQ(row.result, c.result) << o.out;
    EXPECT_NE(row.found.find(c.found), std::string::npos) << o.out;
    // A warning alone leaves the status at 0. That holds for the readable file because its content
    // is a complete configuration, so no other row fails.
    EXPECT_EQ(o.status, c.result == "fail" ? 1 : 0) << o.out;
  }
}

// What the service makes of a signed read: accepted, a wrong secret, an
// unknown key, and a clock that is off (the emulator's own clock moved).
TEST_F(DoctorE2E, TheServiceJudgesTheCredentialsAndTheClock) {
  struct Case {
    std::string what;
    std::vector<std::string> emulator_flags;
    std::string key_id, secret;
    std::string credentials, clock;  // results
    std::string found;  // a part of the credentials row
  } cases[] = {
      {"all well", {}, kKeyId, kSecret, "ok", "ok", "accepted"},
      {"a wrong secret", {}, kKeyId, "Wrong-Secret-77", "fail", "ok", "SignatureDoesNotMatch"},
      {"an unknown key", {}, "AKIDOTHER0001", kSecret, "fail", "ok", "InvalidAccessKeyId"},
      {"a clock ten minutes off", {"--clock-offset-s", "600"}, kKeyId, kSecret, "ok", "warn",
       "accepted"},
      {"a clock past the service's limit", {"--clock-offset-s", "120", "--max-skew-s", "60"},
       kKeyId, kSecret, "fail", "fail", "RequestTimeTooSkewed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // c refers into the array, so the pointer difference is the case's index, 0 to 4, and each
    // emulator gets a data folder of its own.
    const fs::path data = scratch_.Path("data-" + std::to_string(&c - cases));
    fs::create_directories(data);
    auto emu = StartEmulator(data, nullptr, c.emulator_flags);
    const std::string endpoint = "http://127.0.0.1:" + std::to_string(emu->Port());
    Outcome o = Doctor({{"XFR_ENDPOINT", endpoint},
                        {"XFR_USERID", kUserId},
                        {"XFR_ACCESSKEYID", c.key_id},
                        {"XFR_ACCESSKEYSECRET", c.secret}});
    // Doctor() has looked for kSecret only; this also covers the wrong secret of the second case.
    EXPECT_EQ(o.out.find(c.secret), std::string::npos);
    auto rows = Rows(o.out);
    const Row cred = RowOf(rows, "credentials", o.out);
    EXPECT_EQ(cred.result, c.credentials) << o.out;
    EXPECT_NE(cred.found.find(c.found), std::string::npos) << o.out;
    EXPECT_EQ(RowOf(rows, "clock", o.out).result, c.clock) << o.out;
    // The connection row stays ok even where the service refuses the request, since a refusal is
    // itself an answer that came over a working connection.
    EXPECT_EQ(RowOf(rows, "connection", o.out).result, "ok") << o.out;
    EXPECT_EQ(RowOf(rows, "tls", o.out).result, "warn") << o.out;  // plain HTTP
    // The credentials alone decide the status here, as the clock fails only in the case where they
    // fail too. An offset of 600 s gives a clock warning and status 0; 120 s against a limit of 60
    // s fails both rows and gives 1.
    EXPECT_EQ(o.status, c.credentials == "ok" ? 0 : 1) << o.out;
  }
  // The clock row tells how far off: ten minutes behind the service.
  auto emu = StartEmulator(data_, nullptr, {"--clock-offset-s", "600"});
  // The emulator's clock is moved 600 s ahead, so seen from doctor the local clock is the one that
  // is behind.
  Outcome json = Doctor({{"XFR_ENDPOINT", "http://127.0.0.1:" + std::to_string(emu->Port())},
                         {"XFR_USERID", kUserId},
                         {"XFR_ACCESSKEYID", kKeyId},
                         {"XFR_ACCESSKEYSECRET", kSecret}},
                        {"--json"});
  EXPECT_EQ(json.status, 0) << json.out;
  EXPECT_EQ(Member(json.envelope, "Code"), "success");
  // The clock is off and the connection is plain HTTP, yet both are warnings and neither counts as
  // failed.
  EXPECT_EQ(Member(json.envelope, "Data.Failed"), "0");
  EXPECT_NE(json.out.find("behind the service's; the service still accepts it"), std::string::npos)
      << json.out;
}

TEST_F(DoctorE2E, TlsAndTheCertificateAreChecked) {
  const TestPki pki = MakeTestPki(scratch_.Path("pki"));
  // This certificate and the next two are issued by the same authority that the trusted cases
  // accept, so dates or names are the only reason left for doctor to object.
  const emulator::TlsFiles expired = emulator::MakeServerCertificate(
      scratch_.Path("pki"), pki.ca, {"127.0.0.1", "localhost"}, "expired",
      emulator::Validity::kExpired);
  const emulator::TlsFiles ending = emulator::MakeServerCertificate(
      scratch_.Path("pki"), pki.ca, {"127.0.0.1", "localhost"}, "ending",
      emulator::Validity::kEndingSoon);
  const emulator::TlsFiles other_name =
      emulator::MakeServerCertificate(scratch_.Path("pki"), pki.ca, {"other.example"}, "other");
  struct Case {
    std::string what;
    // Points at the certificates made above, which must outlive the table.
    const emulator::TlsFiles* served;
    bool trusted;
    // The two rows answer different questions: tls says whether the connection verified,
    // certificate whether the dates and names are good. An unknown issuer therefore fails tls and
    // leaves certificate ok, while a certificate near its end passes tls and only warns.
    std::string tls, certificate, found;  // results, and a part of the certificate row
  } cases[] = {
      {"trusted", &pki.server, true, "ok", "ok", "IP:127.0.0.1"},
      {"untrusted", &pki.server, false, "fail", "ok", "issuer"},
      {"expired", &expired, true, "fail", "fail", "expired"},
      {"ending soon", &ending, true, "ok", "warn", "days left"},
      {"for another name", &other_name, true, "fail", "fail", "DNS:other.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path data = scratch_.Path("tls-data-" + std::to_string(&c - cases));
    fs::create_directories(data);
    auto emu = StartEmulator(data, c.served);
    std::map<std::string, std::string> env = {
        {"XFR_ENDPOINT", "https://127.0.0.1:" + std::to_string(emu->Port())},
        {"XFR_USERID", kUserId},
        {"XFR_ACCESSKEYID", kKeyId},
        {"XFR_ACCESSKEYSECRET", kSecret}};
    // Without this variable doctor has no way to know the test authority, which is all that
    // separates "untrusted" from "trusted".
    if (c.trusted) env["SSL_CERT_FILE"] = pki.ca.cert.string();
    Outcome o = Doctor(env);
    auto rows = Rows(o.out);
    const Row tls = RowOf(rows, "tls", o.out);
    EXPECT_EQ(tls.result, c.tls) << o.out;
    if (c.trusted) {
      EXPECT_NE(tls.found.find("SSL_CERT_FILE"), std::string::npos) << o.out;
    }
    const Row cert = RowOf(rows, "certificate", o.out);
    EXPECT_EQ(cert.result, c.certificate) << o.out;
    EXPECT_NE(cert.found.find(c.found), std::string::npos) << o.out;
    // Over a connection that did not verify, nothing signed was sent.
    EXPECT_EQ(RowOf(rows, "credentials", o.out).result, c.tls == "ok" ? "ok" : "skip") << o.out;
    // Ending soon is ok and warn, so 0; untrusted is fail and ok, so 1.
    EXPECT_EQ(o.status, c.tls == "ok" && c.certificate != "fail" ? 0 : 1);
  }
}

// Endpoints that refuse, never accept, accept and stay silent, or sit behind
// a proxy that refuses: fail rows at the step that failed, within the limits.
TEST_F(DoctorE2E, UnreachableEndpointsGiveFailRowsNotHangs) {
  testing::StuckListener stuck;
  // Takes the request and then sends nothing, so only the read timeout can end the wait.
  testing::MiniHttpServer silent([](const testing::RawRequest&) {
    return testing::Reply("", false, testing::Stall);
  });
  testing::MiniHttpServer refusing_proxy([](const testing::RawRequest&) {
    return testing::Reply(testing::MiniHttpServer::Answer(403, "Forbidden", ""), true);
  });
  // Nothing listens on this port, so a connection to it is refused at once rather than timing out.
  const int closed_port = testing::FreePort();
  struct Case {
    std::string what;
    std::string endpoint;
    std::map<std::string, std::string> env;
    std::string check, found;
  } cases[] = {
      {"a closed port", "http://127.0.0.1:" + std::to_string(closed_port), {}, "connection",
       "127.0.0.1"},
      {"a port that never accepts", "http://" + stuck.host(), {{"XFR_CONNECT_TIMEOUT", "1"}},
       "connection", "XFR_CONNECT_TIMEOUT"},
      {"a server that never answers", "http://" + silent.host(), {{"XFR_READ_TIMEOUT", "1"}},
       "answer", "XFR_READ_TIMEOUT"},
      {"a proxy that refuses", "https://127.0.0.1:9",
       {{"HTTPS_PROXY", "http://" + refusing_proxy.host()}}, "proxy", "403"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Where the listener could not be brought to the state of not accepting, a connection might go
    // through and the timeout would never be reached, so that one case is left out.
    if (c.check == "connection" && c.found == "XFR_CONNECT_TIMEOUT" && !stuck.stuck()) continue;
    std::map<std::string, std::string> env = c.env;
    // insert() leaves keys that are already there alone, so the timeouts and the proxy set by a
    // case are kept.
    env.insert({{"XFR_ENDPOINT", c.endpoint},
                {"XFR_USERID", kUserId},
                {"XFR_ACCESSKEYID", kKeyId},
                {"XFR_ACCESSKEYSECRET", kSecret}});
    Outcome o = Doctor(env);
    EXPECT_EQ(o.status, 1) << o.out;
    auto rows = Rows(o.out);
    const Row row = RowOf(rows, c.check, o.out);
    EXPECT_EQ(row.result, "fail") << o.out;
    // For the two timeouts the row must name the variable that sets the limit, and for the proxy
    // the status it answered with.
    EXPECT_NE(row.found.find(c.found), std::string::npos) << o.out;
    // Skipped, not failed: the service never got to judge the credentials, so the report must not
    // blame them.
    EXPECT_EQ(RowOf(rows, "credentials", o.out).result, "skip") << o.out;
  }
}

}  // namespace
}  // namespace xfr::e2e
