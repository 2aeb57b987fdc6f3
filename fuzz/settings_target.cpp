// The settings a run takes from its environment: the connection settings
// (XFR_ENDPOINT, XFR_USERID and the key pair), the wait limits, retries,
// proxies (HTTPS_PROXY, HTTP_PROXY, NO_PROXY, in both cases), the request
// trace switch, the user agent and the deploy script's address and digest.
// The input is split at NUL bytes; the first byte of each piece picks the
// variable, the rest is its value.
//
// Two runs go through the real frame over a service of the target's own
// (get-job, and deploy-agent of an agent that exists, whose printed line
// quotes what the environment gives it), and the transport plans how it
// would connect. Whatever the values, each run prints exactly one envelope,
// and the access key secret appears in nothing a run prints but the deploy
// command line, whose job is to carry it.
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/root.h"
#include "cli/run_context.h"
#include "commands/registry.h"
#include "common.h"
#include "core/error.h"
#include "pipeline/transport.h"
#include "pipeline/transport_curl.h"
#include "targets.h"

namespace xfr::fuzz {
namespace {

// The run context's environment, the transport's, and the process's own (a
// few are read from there directly).
constexpr const char* kVariables[] = {
    "XFR_ENDPOINT",         "XFR_USERID",          "XFR_ACCESSKEYID",
    "XFR_ACCESSKEYSECRET",  "XFR_CONNECT_TIMEOUT", "XFR_READ_TIMEOUT",
    "XFR_REQUEST_TIMEOUT",  "XFR_MAX_ATTEMPTS",    "HTTPS_PROXY",
    "https_proxy",          "HTTP_PROXY",          "http_proxy",
    "NO_PROXY",             "no_proxy",            "DEBUG",
    "KESTREL_CLOUD_USER_AGENT", "XFR_AGENT_DEPLOY_SCRIPT_URL", "XFR_AGENT_DEPLOY_SCRIPT_SHA256",
};
constexpr const char* kFromTheProcess[] = {"XFR_MAX_ATTEMPTS", "KESTREL_CLOUD_USER_AGENT"};

std::map<std::string, std::string>* g_env = nullptr;

// Sets a variable of the process; an empty or absent value unsets it (Windows
// keeps no empty variables).
void SetProcessVariable(const char* name, const std::optional<std::string>& value) {
#if defined(_WIN32)
  _putenv_s(name, value ? value->c_str() : "");
#else
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

std::optional<std::string> Lookup(const char* name) {
  auto it = g_env->find(name);
  if (it == g_env->end()) return std::nullopt;
  return it->second;
}

// The service: an agent "a" that exists, and a job "j".
class Service : public pipeline::Transport {
 public:
  pipeline::Response DoRequest(const pipeline::Request& request,
                               const pipeline::RuntimeObject&) override {
    pipeline::Response r;
    r.StatusCode = 200;
    if (request.Pathname.starts_with("/agent/")) {
      r.Body = "<ImportAgent><Name>a</Name><AgentEndpoint>e1</AgentEndpoint>"
               "<DeployMethod>m1</DeployMethod><TunnelId>t1</TunnelId><Version>1.2.3</Version>"
               "</ImportAgent>";
    } else {
      r.Body = "<ImportJob><Name>j</Name><Status>IMPORT_JOB_DOING</Status></ImportJob>";
    }
    return r;
  }
};

// Whether `secret` could be told apart from everything else a run prints: a
// word of letters and digits, both, long enough not to occur by chance.
bool Traceable(const std::string& secret) {
  if (secret.size() < 12) return false;
  bool letter = false, digit = false;
  for (char c : secret) {
    if (c >= '0' && c <= '9') digit = true;
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letter = true;
    else return false;
  }
  if (!letter || !digit) return false;
  for (const auto& [name, value] : *g_env) {
    if (name != "XFR_ACCESSKEYSECRET" && value.find(secret) != std::string::npos) return false;
  }
  return true;
}

void Run(const std::vector<std::string>& args, bool deploys) {
  std::ostringstream out, err;
  std::istringstream in;
  Service service;
  cli::RunContext ctx;
  ctx.out = &out;
  ctx.err = &err;
  ctx.in = &in;
  ctx.now = [] { return absl::FromUnixSeconds(1719419400); };
  ctx.local_zone = absl::UTCTimeZone();
  ctx.sleep = [](absl::Duration) {};
  ctx.user_home = [] { return std::string(); };  // no configuration file
  ctx.getenv = [](const std::string& name) { return Lookup(name.c_str()); };
  ctx.transport = &service;
  const int status = cli::Main(commands::Registry(), args, ctx);

  const std::string text = out.str();
  XFR_FUZZ_CHECK(status == 0 || status == 1);
  if (status == 1) {
    CheckFailureEnvelope(text);
  } else {
    const auto envelope = nlohmann::ordered_json::parse(text, nullptr, false);
    XFR_FUZZ_CHECK(!envelope.is_discarded() && envelope.value("Code", "") == "success");
  }
  const std::string& secret = (*g_env)["XFR_ACCESSKEYSECRET"];
  if (!Traceable(secret)) return;
  XFR_FUZZ_CHECK(err.str().find(secret) == std::string::npos);
  if (deploys && status == 0) return;  // the deploy command line carries the key pair
  XFR_FUZZ_CHECK(text.find(secret) == std::string::npos);
}

}  // namespace

void FuzzSettings(std::string_view data) {
  std::map<std::string, std::string> env;
  for (const std::string& piece : SplitAtNul(data)) {
    if (piece.empty()) continue;
    const auto pick = static_cast<unsigned char>(piece[0]) % std::size(kVariables);
    env[kVariables[pick]] = piece.substr(1);
  }
  g_env = &env;
  for (const char* name : kFromTheProcess) SetProcessVariable(name, Lookup(name));

  Run({"get-job", "j"}, false);
  Run({"deploy-agent", "a", "--force"}, true);

  // How the transport would connect to the endpoint's host, over each protocol.
  std::string host = env["XFR_ENDPOINT"];
  if (auto at = host.find("://"); at != std::string::npos) host = host.substr(at + 3);
  for (const char* protocol : {"http", "https"}) {
    try {
      const pipeline::ConnectionPlan plan =
          pipeline::PlanConnection(protocol, host, pipeline::RuntimeObject{}, Lookup);
      // The proxy's address never carries its credentials.
      XFR_FUZZ_CHECK(plan.proxy.find('@') == std::string::npos);
    } catch (const Error&) {
    }
  }
  for (const char* name : kFromTheProcess) SetProcessVariable(name, std::nullopt);
  g_env = nullptr;
}

}  // namespace xfr::fuzz
