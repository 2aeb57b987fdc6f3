// The built xfrutil through a real proxy: tinyproxy on 127.0.0.1 with Basic
// authentication, named by HTTPS_PROXY or HTTP_PROXY with user and password in
// the URL. Which variable counts depends on the endpoint's scheme; NO_PROXY
// holding the exact host (with its port) bypasses the proxy; wrong
// credentials end in a failure envelope.
#include <gtest/gtest.h>

#include <memory>

#include "e2e/e2e_support.h"
#include "e2e/service_seed.h"
#include "support/emulator_process.h"
#include "support/loopback.h"

namespace xfr::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProxyUser = "xfr-user";
constexpr const char* kProxyPassword = "Proxy-Pass-9xQ";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ProxyE2E : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    if (HasFatalFailure()) return;
    pki_ = MakeTestPki(scratch_.Path("pki"));
    https_ = StartEmulator(scratch_.Path("https-data"), &pki_.server);
    http_ = StartEmulator(scratch_.Path("http-data"));
    https_host_ = "127.0.0.1:" + std::to_string(https_->Port());
    http_host_ = "127.0.0.1:" + std::to_string(http_->Port());
    ASSERT_FALSE(SeedAll("https://" + https_host_, scratch_.Path("https-data"), pki_.Trust())
                     .tunnel_id.empty());
    ASSERT_FALSE(SeedAll("http://" + http_host_, scratch_.Path("http-data")).tunnel_id.empty());
    proxy_ = std::make_unique<testing::TinyProxy>(kProxyUser, kProxyPassword);
    ASSERT_TRUE(proxy_->ready());
  }

  std::string ProxyUrl(const std::string& password) const {
    return "http://" + std::string(kProxyUser) + ":" + password +
           "@127.0.0.1:" + std::to_string(proxy_->port());
  }

  TestPki pki_;
  std::unique_ptr<emulator::EmulatorProcess> https_, http_;
  std::string https_host_, http_host_;
  std::unique_ptr<testing::TinyProxy> proxy_;
};

TEST_F(ProxyE2E, TheProxyVariablesRouteTheRequests) {
  enum Route { kDirect, kProxied, kRefused };
  struct Case {
    std::string what;
    bool https;
    std::map<std::string, std::string> proxy_env;  // "<host>" stands for the endpoint's host
    Route route;
    std::string refusal = "";  // what the failure envelope says when refused
  } cases[] = {
      {"HTTPS_PROXY carries an https endpoint", true, {{"HTTPS_PROXY", ProxyUrl(kProxyPassword)}},
       kProxied},
      {"HTTP_PROXY carries an http endpoint", false, {{"HTTP_PROXY", ProxyUrl(kProxyPassword)}},
       kProxied},
      {"lower-case https_proxy when HTTPS_PROXY is unset", true,
       {{"https_proxy", ProxyUrl(kProxyPassword)}}, kProxied},
      {"HTTP_PROXY does not serve an https endpoint", true,
       {{"HTTP_PROXY", ProxyUrl("wrong-password")}}, kDirect},
      {"NO_PROXY with the exact host bypasses the proxy", true,
       {{"HTTPS_PROXY", ProxyUrl("wrong-password")}, {"NO_PROXY", "example.com,<host>"}}, kDirect},
      {"NO_PROXY without the port does not match", true,
       {{"HTTPS_PROXY", ProxyUrl(kProxyPassword)}, {"NO_PROXY", "127.0.0.1"}}, kProxied},
      {"wrong credentials through CONNECT", true, {{"HTTPS_PROXY", ProxyUrl("wrong-password")}},
       kRefused, "the proxy refused the connection with status 401"},
      // The proxy's own answer takes the place of the service's.
      {"wrong credentials for a plain request", false,
       {{"HTTP_PROXY", ProxyUrl("wrong-password")}}, kRefused, "401 Unauthorized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string host = c.https ? https_host_ : http_host_;
    auto env = ConnectionEnv(home_, (c.https ? "https://" : "http://") + host);
    env["SSL_CERT_FILE"] = pki_.ca.cert.string();
    for (auto [name, value] : c.proxy_env) {
      if (value == "<host>") value = host;
      if (auto at = value.find(",<host>"); at != std::string::npos) value.replace(at + 1, 6, host);
      env[name] = value;
    }
    const std::string before = proxy_->log();
    // A composite of two calls: the agent is read, found, and read again.
    Outcome o = RunXfr({"deploy-agent", kAgent}, env);
    const std::string log = proxy_->log().substr(before.size());
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.out.find(kProxyPassword), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("wrong-password"), std::string::npos) << o.out;
    switch (c.route) {
      case kDirect:
        EXPECT_EQ(o.status, 0) << o.out;
        EXPECT_EQ(log.find("Request"), std::string::npos) << log;
        break;
      case kProxied: {
        EXPECT_EQ(o.status, 0) << o.out;
        EXPECT_EQ(Member(o.envelope, "Code"), "success");
        // One tunnel carries both requests to the https endpoint; each plain
        // request is handed on by itself.
        const std::string seen = c.https ? "Request (file descriptor " : "GET http://" + host + "/agent/";
        EXPECT_EQ(Count(log, seen), c.https ? 1u : 2u) << log;
        if (c.https) {
          EXPECT_NE(log.find("CONNECT " + host), std::string::npos) << log;
        }
        break;
      }
      case kRefused:
        EXPECT_EQ(o.status, 1) << o.out;
        EXPECT_EQ(Member(o.envelope, "Code"), "fail");
        EXPECT_TRUE(o.out.starts_with("{\n  \"Code\": \"fail\"")) << o.out;
        EXPECT_EQ(Member(o.envelope, "ErrorCode"), c.https ? "GetAgentErr" : "401") << o.out;
        EXPECT_NE(Member(o.envelope, "ErrorMsg").find(c.refusal), std::string::npos) << o.out;
        EXPECT_NE(log.find("Request"), std::string::npos) << log;  // it did reach the proxy
        break;
    }
  }
}

}  // namespace
}  // namespace xfr::e2e
