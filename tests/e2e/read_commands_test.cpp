// The built xfrutil against the emulator running as its own process: the read
// commands end to end (settings from the environment or the configuration
// file, signing, transport, decoding, envelope), and how they fail when the
// service refuses, answers garbage or is gone.
#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <memory>

#include "e2e/e2e_support.h"
#include "e2e/service_seed.h"
#include "support/emulator_process.h"

namespace xfr::e2e {
namespace {

constexpr const char* kWrongSecret = "wrong-Secret-3Kp";

class ReadCommandsE2E : public SeededTest {
 protected:
  // The connection settings as the environment gives them.
  // An unsigned call of the emulator's control path; fails the test unless
  // the emulator takes it.
  void Control(const std::string& method, const std::string& path, const std::string& json) {
    httplib::Client c("127.0.0.1", emulator_->Port());
    c.set_connection_timeout(5, 0);
    c.set_read_timeout(10, 0);
    auto res = method == "PUT"      ? c.Put(path.c_str(), json, "application/json")
               : method == "DELETE" ? c.Delete(path.c_str())
                                    : c.Post(path.c_str(), json, "application/json");
    ASSERT_TRUE(res) << method << " " << path;
    ASSERT_EQ(res->status, 200) << res->body;
  }

  // Runs the binary and checks what every run must hold: it ends in time,
  // prints one envelope last, and never shows the secret.
  Outcome Run(const std::vector<std::string>& args, std::map<std::string, std::string> env) {
    Outcome o = RunXfr(args, env);
    EXPECT_FALSE(o.timed_out);
    EXPECT_TRUE(o.envelope.IsObject()) << o.out;
    for (const char* secret : {kSecret, kWrongSecret}) {
      EXPECT_EQ(o.out.find(secret), std::string::npos) << o.out;
    }
    return o;
  }

};

TEST_F(ReadCommandsE2E, EachReadCommandPrintsWhatTheServiceHolds) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> members;  // path in the envelope, value
  } cases[] = {
      {{"get-address", kAddress},
       {{"Data.Name", kAddress},
        {"Data.AddressDetail.AddressType", "local"},
        {"Data.AddressDetail.Prefix", "src"},
        {"Data.AddressDetail.AgentList", kAgent}}},
      {{"verify-address", kAddress}, {{"Data.Status", "available"}}},
      {{"verify-address", kGoneAddress}, {{"Data.Status", "unavailable"}}},
      {{"get-job", kJob},
       {{"Data.Name", kJob},
        {"Data.SrcAddress", kAddress},
        {"Data.DestAddress", kDestAddress},
        {"Data.Version", seeded_.job_version}}},
      {{"get-job", seeded_.job_version, "--by-version"},
       {{"Data.Name", kJob}, {"Data.Version", seeded_.job_version}}},
      {{"get-agent-status", kAgent},
       {{"Data.Status", "OK"}, {"Data.AgentIP", "127.0.0.1"}, {"Data.AgentVersion", "1.0.0"}}},
      {{"get-tunnel", seeded_.tunnel_id},
       {{"Data.TunnelId", seeded_.tunnel_id},
        {"Data.TunnelQos.MaxBandwidth", "1048576"},
        {"Data.TunnelQos.MaxQps", "10"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Outcome o = Run(c.args, Env());
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(Member(o.envelope, "Code"), "success");
    EXPECT_EQ(Member(o.envelope, "StatusCode"), "200");
    for (const auto& [path, value] : c.members) EXPECT_EQ(Member(o.envelope, path), value) << path;
  }
}

TEST_F(ReadCommandsE2E, FailuresCarryTheServicesCodeStatusAndRequestId) {
  struct Fault {
    std::string method, path, json;  // a control call made before the run
  };
  const std::string html =
      "<html><head><title>502 Bad Gateway</title></head><body>upstream down</body></html>";
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::vector<Fault> before;
    std::string error_code, status_code;
    // "" for none; "*" for any id of letters and digits; else that id.
    std::string request_id;
    std::string message_part;
    bool sends;  // whether a request reaches the wire
  } cases[] = {
      {"missing job", {"get-job", "no such job"}, {}, "NoSuchImportJob", "404", "*",
       "no such job does not exist", true},
      {"a job name is not a version", {"get-job", kJob, "--by-version"}, {}, "NoSuchImportJob",
       "404", "*", "No import job has the version job one", true},
      {"missing address", {"get-address", "nowhere"}, {}, "NoSuchImportAddress", "404", "*",
       "nowhere does not exist", true},
      {"verify a missing address", {"verify-address", "nowhere"}, {}, "NoSuchImportAddress", "404",
       "*", "nowhere does not exist", true},
      {"missing agent", {"get-agent-status", "nobody"}, {}, "NoSuchImportAgent", "404", "*",
       "nobody does not exist", true},
      {"missing tunnel", {"get-tunnel", "t-none"}, {}, "NoSuchImportTunnel", "404", "*",
       "t-none does not exist", true},
      {"wrong secret", {"get-tunnel", seeded_.tunnel_id, "-k", kWrongSecret}, {},
       "SignatureDoesNotMatch", "403", "*", "signature", true},
      {"service clock an hour ahead",
       {"get-agent-status", kAgent},
       {{"PUT", "/__emulator/clock", R"({"offsetSeconds":3600})"}},
       "RequestTimeTooSkewed", "403", "*", "RequestTimeTooSkewed", true},
      {"HTML page from a gateway",
       {"get-job", kJob},
       {{"POST", "/__emulator/faults",
         R"({"path":"/job/","status":502,"headers":{"content-type":"text/html","x-qbk-request-id":"GW502abc"},"body":")" +
             html + R"("})"}},
       "502", "502", "GW502abc", "upstream down", true},
      {"answer that is not the record",
       {"get-tunnel", seeded_.tunnel_id},
       {{"POST", "/__emulator/faults",
         R"({"path":"/tunnel/","status":200,"headers":{"content-type":"application/xml"},)"
         R"("body":"<ImportTunnel><TunnelQos><MaxQps>many</MaxQps></TunnelQos></ImportTunnel>"})"}},
       "GetTunnelErr", "400", "", "malformed answer", true},
      {"login page instead of the answer",
       {"get-address", kAddress},
       {{"POST", "/__emulator/faults",
         R"({"path":"/address/","status":200,"headers":{"content-type":"text/html"},)"
         R"("body":"<html><body>please log in</body></html>"})"}},
       "GetAddressErr", "400", "", "malformed answer", true},
      {"slash in a name", {"get-address", "src/../dst"}, {}, "InvalidArgument", "400", "",
       "src/../dst", false},
      {"dot-dot as a name", {"get-job", ".."}, {}, "InvalidArgument", "400", "", "..", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& f : c.before) Control(f.method, f.path, f.json);
    auto env = Env();
    env["DEBUG"] = "tovi";  // the trace shows whether anything was sent
    Outcome o = Run(c.args, env);
    Control("DELETE", "/__emulator/faults", "");
    Control("PUT", "/__emulator/clock", R"({"offsetSeconds":0})");

    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_EQ(Member(o.envelope, "Code"), "fail");
    EXPECT_EQ(Member(o.envelope, "ErrorCode"), c.error_code) << o.out;
    EXPECT_EQ(Member(o.envelope, "StatusCode"), c.status_code) << o.out;
    const std::string id = Member(o.envelope, "RequestId");
    if (c.request_id == "*") {
      EXPECT_TRUE(IsAlnumId(id)) << o.out;
      // The id is the one the service answered with, not one made up.
      EXPECT_NE(o.out.find("< x-qbk-request-id: " + id), std::string::npos) << o.out;
    } else {
      EXPECT_EQ(id, c.request_id) << o.out;
    }
    EXPECT_NE(Member(o.envelope, "ErrorMsg").find(c.message_part), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("\n> GET ") != std::string::npos || o.out.starts_with("> GET "), c.sends)
        << o.out;
    EXPECT_EQ(o.out.find("\"success\""), std::string::npos) << o.out;
  }
}

TEST_F(ReadCommandsE2E, AStoppedServiceIsAClearFailure) {
  ASSERT_EQ(emulator_->Stop(), 0);
  Outcome o = Run({"get-address", kAddress}, Env());
  EXPECT_EQ(o.status, 1) << o.out;
  EXPECT_EQ(Member(o.envelope, "Code"), "fail");
  EXPECT_EQ(Member(o.envelope, "ErrorCode"), "GetAddressErr");
  EXPECT_EQ(Member(o.envelope, "RequestId"), "");
  const std::string message = Member(o.envelope, "ErrorMsg");
  EXPECT_NE(message.find("127.0.0.1"), std::string::npos) << message;
  EXPECT_NE(message.find("connect"), std::string::npos) << message;
}

TEST_F(ReadCommandsE2E, SettingsWrittenByAuthConfigReachTheService) {
  // Nothing but HOME: the settings come from the file that auth-config writes.
  std::map<std::string, std::string> env = {{"HOME", home_.string()}};
  Outcome saved = RunXfr({"auth-config"}, env,
                         std::string(kKeyId) + "\n" + kSecret + "\n" + endpoint_ + "\n" + kUserId +
                             "\n");
  ASSERT_EQ(saved.status, 0) << saved.out;
  ASSERT_TRUE(std::filesystem::exists(home_ / ".xfrutilconfig"));

  Outcome o = Run({"get-agent-status", kAgent}, env);
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(Member(o.envelope, "Data.Status"), "OK");

  // A flag still wins over the file: the wrong secret is what gets signed with.
  Outcome refused = Run({"get-agent-status", kAgent, "-k", kWrongSecret}, env);
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_EQ(Member(refused.envelope, "ErrorCode"), "SignatureDoesNotMatch");
}

}  // namespace
}  // namespace xfr::e2e
