// deploy-agent: makes sure the agent and its tunnel exist and prints the line
// that installs the agent.
#include "cli/client_factory.h"
#include "commands/command.h"

namespace xfr::commands {
namespace {

// The parameter file of deploy-agent: the agent and the tunnel to create.
struct DeployAgentConfig {
  std::optional<service::CreateAgentInfo> AgentConfig;
  std::optional<service::CreateTunnelInfo> TunnelConfig;
  static constexpr auto Fields() {
    using R = DeployAgentConfig;
    return std::tuple{XFR_FIELD(R, AgentConfig), XFR_FIELD(R, TunnelConfig)};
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

void Resolve(Options& o, const Args& args, RunContext&) {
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
}

void Run(Options&, RunContext&) { NotImplemented("deploy-agent"); }

}  // namespace

extern const CommandSpec kDeployAgent{"deploy-agent", "deploy agent", ArgRule::ExactlyOne,
                                      Bind<Options, Define, Resolve, Run>};

}  // namespace xfr::commands
