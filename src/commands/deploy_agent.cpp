// deploy-agent: makes sure the agent and its tunnel exist and prints the line
// that installs the agent.
#include <algorithm>
#include <cctype>

#include "cli/client_factory.h"
#include "commands/command.h"
#include "commands/left_in_place.h"
#include "commands/tunnel_info.h"
#include "core/strings.h"

namespace xfr::commands {
namespace deploy_agent {
namespace {

// The parameter file of deploy-agent: the agent and the tunnel to create.
struct DeployAgentConfig {
  std::optional<service::CreateAgentInfo> AgentConfig;
  std::optional<service::CreateTunnelInfo> TunnelConfig;
  static constexpr auto Fields() {
    using R = DeployAgentConfig;
    return ::xfr::codec::FieldList{XFR_FIELD(R, AgentConfig), XFR_FIELD(R, TunnelConfig)};
  }
};

DeployAgentConfig WithEmptyRecords() {
  DeployAgentConfig c;
  c.AgentConfig.emplace();
  c.TunnelConfig.emplace().TunnelQos.emplace();
  return c;
}

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string RegionId;
  std::string AgentVersion;
  DeployAgentConfig Config = WithEmptyRecords();
  std::optional<bool> Force;
  std::optional<int64_t> MaxBandwidthLimit;
  std::optional<int32_t> CpuCountLimit;
  std::optional<int64_t> LogSizeLimit;
  std::optional<int64_t> MemorySizeLimit;
  // Where the printed line fetches the deploy script, and the digest it must
  // have before it runs (none: the https source is what vouches for it).
  std::string ScriptUrl;
  std::optional<std::string> ScriptSha256;
};

void Define(Command& cmd, Options& o) {
  auto& agent = *o.Config.AgentConfig;
  auto& tunnel = *o.Config.TunnelConfig;
  cli::RegisterStringVarPlus(cmd, "deploy-method", agent.DeployMethod,
                             "deployment method of the agent");
  cli::RegisterStringVarPlus(cmd, "agent-endpoint", agent.AgentEndpoint,
                             "endpoint the agent reaches the service through");
  cli::RegisterStringVarPlus(cmd, "tunnel-id", agent.TunnelId,
                             "existing tunnel for the agent (a new one is created without it)");
  cli::RegisterStringVarPlus(cmd, "tags", tunnel.Tags, "tags of a new tunnel");
  cli::RegisterInt32VarPlus(cmd, "max-qps", tunnel.TunnelQos->MaxQps,
                            "requests per second allowed through a new tunnel");
  cli::RegisterInt64VarPlus(cmd, "max-bandwidth", tunnel.TunnelQos->MaxBandwidth,
                            "bandwidth limit of a new tunnel");
  cli::RegisterBoolVarPlus(cmd, "force", o.Force, "create the tunnel and the agent without asking");
  cli::RegisterInt64VarPlus(cmd, "agent-max-bandwidth-limit", o.MaxBandwidthLimit,
                            "bandwidth limit of the agent (bytes)");
  cli::RegisterInt32VarPlus(cmd, "cpu-count-limit", o.CpuCountLimit,
                            "processor limit of the agent");
  cli::RegisterInt64VarPlus(cmd, "log-size-limit", o.LogSizeLimit,
                            "log size limit of the agent (bytes)");
  cli::RegisterInt64VarPlus(cmd, "memory-size-limit", o.MemorySizeLimit,
                            "memory limit of the agent (bytes)");
}

void CheckLimits(const Options& o) {
  auto fail = [](const char* text) { return cli::ErrorfPlus(text, "DeployAgentErr"); };
  if (o.CpuCountLimit && *o.CpuCountLimit < 4)
    throw fail("cpu count limit must be greater than or equal to 4");
  if (o.MaxBandwidthLimit &&
      (*o.MaxBandwidthLimit < 80 * cli::Mb || *o.MaxBandwidthLimit > 500 * cli::Gb))
    throw fail(
        "agent max bandwidth limit must be greater than or equal to 80Mb and less than or "
        "equal to 500Gb");
  if (o.LogSizeLimit && *o.LogSizeLimit < 4 * cli::Gb)
    throw fail("agent log size limit must be greater than or equal to 4Gb");
  if (o.MemorySizeLimit && *o.MemorySizeLimit < 8 * cli::Gb)
    throw fail("agent memory size limit must be greater than or equal to 8Gb");
}

// Where the printed line downloads the deploy script from. The environment
// variable XFR_AGENT_DEPLOY_SCRIPT_URL overrides it (for a mirror, or another
// content-delivery host); unset or empty, the vendor's host below is used.
// The line runs what it downloads, so the script must come over https, or
// else XFR_AGENT_DEPLOY_SCRIPT_SHA256 must give its digest, which the line
// then checks before running it (it may be given for https too).
constexpr const char* kDeployScriptUrlVariable = "XFR_AGENT_DEPLOY_SCRIPT_URL";
constexpr const char* kDeployScriptSha256Variable = "XFR_AGENT_DEPLOY_SCRIPT_SHA256";
constexpr const char* kDefaultDeployScriptUrl =
    "https://cdn.kestrelcloud.com/xfr/agent/corvid_import_agent_deploy.sh";

void ResolveDeployScript(Options& o, const RunContext& ctx) {
  o.ScriptUrl = ctx.Env(kDeployScriptUrlVariable);
  if (o.ScriptUrl.empty()) o.ScriptUrl = kDefaultDeployScriptUrl;
  const std::string digest = ctx.Env(kDeployScriptSha256Variable);
  if (!digest.empty()) {
    const bool hex = digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
                       return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                     });
    if (!hex) {
      throw cli::ErrorfPlus(std::string(kDeployScriptSha256Variable) +
                                " must be the 64 hexadecimal digits of a SHA-256 digest",
                            "InvalidArgument");
    }
    o.ScriptSha256 = ToLowerAscii(digest);
  }
  if (!o.ScriptUrl.starts_with("https://") && !o.ScriptSha256) {
    throw cli::ErrorfPlus(std::string(kDeployScriptUrlVariable) +
                              " must be an https:// address unless " +
                              kDeployScriptSha256Variable +
                              " gives the script's digest: the deploy command runs what it "
                              "downloads",
                          "InvalidArgument");
  }
}

void Resolve(Options& o, const Args& args, RunContext& ctx) {
  auto& agent = *o.Config.AgentConfig;
  auto& tunnel = *o.Config.TunnelConfig;
  agent.Name = args.at(0);

  DeployAgentConfig file = WithEmptyRecords();
  cli::LoadConfig(o.Base->ConfigPath, file);

  o.RegionId = cli::ExtractRegion(o.Base->Endpoint);

  const auto f_agent = file.AgentConfig.value_or(service::CreateAgentInfo{});
  const auto f_tunnel = file.TunnelConfig.value_or(service::CreateTunnelInfo{});
  const auto f_qos = f_tunnel.TunnelQos.value_or(service::TunnelQos{});
  cli::CheckoutStringVar(agent.DeployMethod, f_agent.DeployMethod);
  cli::CheckoutStringVar(agent.AgentEndpoint, f_agent.AgentEndpoint);
  cli::CheckoutStringVar(tunnel.Tags, f_tunnel.Tags);
  cli::CheckoutStringVar(agent.TunnelId, f_agent.TunnelId);
  cli::CheckoutInt32Var(tunnel.TunnelQos->MaxQps, f_qos.MaxQps);
  cli::CheckoutInt64Var(tunnel.TunnelQos->MaxBandwidth, f_qos.MaxBandwidth);

  // The script's limits come from the command line only: one left at its
  // sentinel was not supplied.
  cli::CheckoutInt64Var(o.MaxBandwidthLimit, std::nullopt);
  cli::CheckoutInt32Var(o.CpuCountLimit, std::nullopt);
  cli::CheckoutInt64Var(o.LogSizeLimit, std::nullopt);
  cli::CheckoutInt64Var(o.MemorySizeLimit, std::nullopt);
  CheckLimits(o);
  ResolveDeployScript(o, ctx);
}

// The agent of that name, or nullopt when the service does not know it.
std::optional<service::GetAgentResp> FindAgent(service::Client& client, const std::string& user,
                                               const std::string& name) {
  try {
    auto resp = client.GetAgent(user, name);
    return resp.Body ? resp.Body->ImportAgent.value_or(service::GetAgentResp{})
                     : service::GetAgentResp{};
  } catch (const pipeline::InvalidArgument& e) {
    throw cli::ErrorfPlus(e, "InvalidArgument");
  } catch (const std::exception& e) {
    if (cli::FailureText(e).find("NoSuchImportAgent") != std::string::npos) return std::nullopt;
    throw cli::ErrorfPlus(e, "GetAgentErr");
  }
}

// An existing agent is never changed: what the user asked for must match it
// wherever both name a value.
void CheckExistingAgent(const service::GetAgentResp& agent,
                        const service::CreateAgentInfo& requested) {
  auto check = [](const std::optional<std::string>& have, const std::optional<std::string>& want,
                  const std::string& have_label, const std::string& want_label) {
    if (!have || !want || *have == *want) return;
    throw cli::ErrorfPlus("the agent already exists and the " + have_label + " " + *have +
                              " conflicts with the specified " + want_label + " " + *want +
                              ", please check",
                          "DeployAgentErr");
  };
  check(agent.AgentEndpoint, requested.AgentEndpoint, "--agent-endpoint", "--agent-endpoint");
  check(agent.DeployMethod, requested.DeployMethod, "--deploy-method", "--deploy-method");
  check(agent.TunnelId, requested.TunnelId, "associated tunnel", "tunnel");
}

// Unless forced, each creation is confirmed first. The two questions differ in
// their end: the tunnel's ends with a blank, the agent's does not.
void ConfirmCreation(const Options& o, RunContext& ctx, const std::string& what, const char* end) {
  if (cli::IsEnabled(o.Force)) return;
  ConfirmOrFail(ctx,
                "deploying agent requires an effective " + what +
                    ", please confirm if you want to create it: (y/n)" + end,
                "cancel the create " + what + " operation", "please input y or n");
}

// A given tunnel must exist; otherwise a new one is made (after asking).
void PrepareTunnel(service::Client& client, const std::string& user, Options& o, RunContext& ctx,
                   CreatedInRun& created) {
  auto& agent = *o.Config.AgentConfig;
  if (agent.TunnelId) {
    CallService("GetTunnelErr", [&] { return client.GetTunnel(user, *agent.TunnelId); });
    return;
  }
  ConfirmCreation(o, ctx, "tunnel", " ");
  service::CreateTunnelRequest request{.ImportTunnel = o.Config.TunnelConfig};
  auto answer = CallService("CreateTunnelErr", [&] { return client.CreateTunnel(user, request); });
  agent.TunnelId = NewTunnelId(answer);
  created.Add("tunnel", agent.TunnelId.value_or(""));
  // An agent without a tunnel would be created broken.
  if (!agent.TunnelId) {
    throw cli::ErrorfPlus(
        "the service created the tunnel but its answer carries no x-qbk-import-tunnel-id header",
        "CreateTunnelErr");
  }
}

void PrepareAgent(service::Client& client, const std::string& user, Options& o, RunContext& ctx,
                  CreatedInRun& created) {
  ConfirmCreation(o, ctx, "agent", "");
  service::CreateAgentRequest request{.ImportAgent = o.Config.AgentConfig};
  CallService("CreateAgentErr", [&] { return client.CreateAgent(user, request); });
  created.Add("agent", o.Config.AgentConfig->Name.value_or(""));
}

// A value as one word of a POSIX shell line: plain values as they are (so the
// ordinary line reads as documented), anything the shell would interpret in
// single quotes. Names, endpoints and keys come from the user or the service
// and must not be able to add commands to the line the user runs.
std::string ShellWord(std::string_view v) {
  const bool plain = std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(v);
  std::string out = "'";
  for (char c : v) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string DeployCommand(const Options& o) {
  const auto& agent = *o.Config.AgentConfig;
  const std::string script = "corvid_import_agent_deploy.sh";
  std::string line = "wget " + ShellWord(o.ScriptUrl) + " -O " + script + " && ";
  if (o.ScriptSha256) line += "echo " + ShellWord(*o.ScriptSha256 + "  " + script) + " | sha256sum -c - && ";
  line += "chmod 755 " + script + " && ./" + script;
  const std::pair<const char*, std::string> options[] = {
      {"-r", o.RegionId},
      {"-t", agent.TunnelId.value_or("")},
      {"-u", o.Base->Userid},
      {"-i", o.Base->AccessKeyId},
      {"-k", o.Base->AccessKeySecret},
      {"-n", agent.Name.value_or("")},
      {"-v", o.AgentVersion},
      {"-e", agent.AgentEndpoint.value_or("")},
      {"-f", agent.DeployMethod.value_or("")},
  };
  for (const auto& [flag, value] : options)
    line += std::string(" ") + flag + " " + ShellWord(value);
  if (o.CpuCountLimit) line += " -c " + std::to_string(*o.CpuCountLimit);
  if (o.MaxBandwidthLimit) line += " -b " + std::to_string(*o.MaxBandwidthLimit);
  if (o.LogSizeLimit) line += " -d " + std::to_string(*o.LogSizeLimit);
  if (o.MemorySizeLimit) line += " -m " + std::to_string(*o.MemorySizeLimit);
  return line;
}

struct DeployAgentBody {
  std::string DeployCmd;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(DeployAgentBody, DeployCmd)}; }
};

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  const std::string& user = o.Base->Userid;
  auto& agent = *o.Config.AgentConfig;
  const std::string name = agent.Name.value_or("");
  CreatedInRun created;
  created.Guard(ctx, [&] {
    if (auto existing = FindAgent(client, user, name)) {
      CheckExistingAgent(*existing, agent);
    } else {
      PrepareTunnel(client, user, o, ctx, created);
      PrepareAgent(client, user, o, ctx, created);
    }
    auto got = CallService("GetAgentErr", [&] { return client.GetAgent(user, name); });
    if (!got.Body || !got.Body->ImportAgent)
      throw cli::ErrorfPlus("the service's answer carries no agent " + name, "GetAgentErr");
    const service::GetAgentResp& held = *got.Body->ImportAgent;
    o.AgentVersion = held.Version.value_or("");
    agent.TunnelId = held.TunnelId;
    // An existing agent deployed without these flags: the script still needs
    // them, and the service knows them.
    if (!agent.AgentEndpoint) agent.AgentEndpoint = held.AgentEndpoint;
    if (!agent.DeployMethod) agent.DeployMethod = held.DeployMethod;
  });
  cli::PrintSucResp(ctx, DeployAgentBody{DeployCommand(o)}, 200);
}

}  // namespace
}  // namespace deploy_agent

extern const CommandSpec kDeployAgent{
    "deploy-agent", "deploy agent", ArgRule::ExactlyOne,
    Bind<deploy_agent::Options, deploy_agent::Define, deploy_agent::Resolve, deploy_agent::Run>};

}  // namespace xfr::commands
