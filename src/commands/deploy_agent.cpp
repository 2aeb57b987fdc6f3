#include "commands/deploy_agent.h"

#include "cli/client_factory.h"

namespace xfr::commands {
namespace {

template <class T>
bool Supplied(const std::optional<T>& v) {
  return v && *v != cli::kUndefinedInt64;
}

void CheckLimits(const cli::DeployAgentOptions& o) {
  auto fail = [](const char* text) { return cli::ErrorfPlus(text, "DeployAgentErr"); };
  if (Supplied(o.CpuCountLimit) && *o.CpuCountLimit < 4)
    throw fail("cpu count limit must be greater than or equal to 4");
  if (Supplied(o.MaxBandwidthLimit) &&
      (*o.MaxBandwidthLimit < 80 * cli::Mb || *o.MaxBandwidthLimit > 500 * cli::Gb))
    throw fail(
        "agent max bandwidth limit must be greater than or equal to 80Mb and less than or "
        "equal to 500Gb");
  if (Supplied(o.LogSizeLimit) && *o.LogSizeLimit < 4 * cli::Gb)
    throw fail("agent log size limit must be greater than or equal to 4Gb");
  if (Supplied(o.MemorySizeLimit) && *o.MemorySizeLimit < 8 * cli::Gb)
    throw fail("agent memory size limit must be greater than or equal to 8Gb");
}

}  // namespace

std::unique_ptr<Command> DeployAgentCmd(std::shared_ptr<cli::DeployAgentOptions> o) {
  return MakeCommand<cli::DeployAgentOptions>("deploy-agent", "deploy agent", ArgRule::ExactlyOne,
                                              std::move(o), CheckoutDeployAgentOptions,
                                              RunDeployAgent);
}

void RegisterDeployAgentFlags(Command& cmd, cli::DeployAgentOptions& o) {
  auto& agent = *o.Config.AgentConfig;
  auto& tunnel = *o.Config.TunnelConfig;
  cli::RegisterStringVarPlus(cmd, "deploy-method", agent.DeployMethod);
  cli::RegisterStringVarPlus(cmd, "agent-endpoint", agent.AgentEndpoint);
  cli::RegisterStringVarPlus(cmd, "tunnel-id", agent.TunnelId);
  cli::RegisterStringVarPlus(cmd, "tags", tunnel.Tags);
  cli::RegisterInt32VarPlus(cmd, "max-qps", tunnel.TunnelQos->MaxQps);
  cli::RegisterInt64VarPlus(cmd, "max-bandwidth", tunnel.TunnelQos->MaxBandwidth);
  cli::RegisterBoolVarPlus(cmd, "force", o.Force);
  cli::RegisterInt64VarPlus(cmd, "agent-max-bandwidth-limit", o.MaxBandwidthLimit);
  cli::RegisterInt32VarPlus(cmd, "cpu-count-limit", o.CpuCountLimit);
  cli::RegisterInt64VarPlus(cmd, "log-size-limit", o.LogSizeLimit);
  cli::RegisterInt64VarPlus(cmd, "memory-size-limit", o.MemorySizeLimit);
}

void CheckoutDeployAgentOptions(cli::DeployAgentOptions& o, const Args& args, RunContext&) {
  auto& agent = *o.Config.AgentConfig;
  auto& tunnel = *o.Config.TunnelConfig;
  agent.Name = args.at(0);

  cli::DeployAgentConfig file;
  file.AgentConfig.emplace();
  file.TunnelConfig.emplace().TunnelQos.emplace();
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

  CheckLimits(o);
}

void RunDeployAgent(cli::DeployAgentOptions&, RunContext&) { NotImplemented("deploy-agent"); }

}  // namespace xfr::commands
