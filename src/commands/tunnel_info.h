#pragma once
// create-tunnel and update-tunnel take the same three settings of a tunnel.
#include "commands/command.h"

namespace xfr::commands {

template <class Info>
void DefineTunnelInfoFlags(Command& cmd, Info& config) {
  cli::RegisterStringVarPlus(cmd, "tags", config.Tags, "tags of the tunnel");
  cli::RegisterInt64VarPlus(cmd, "max-bandwidth", config.TunnelQos->MaxBandwidth,
                            "bandwidth limit of the tunnel");
  cli::RegisterInt32VarPlus(cmd, "max-qps", config.TunnelQos->MaxQps,
                            "requests per second allowed through the tunnel");
}

// A setting left unset on the command line takes the --config-path file's.
template <class Info>
void ResolveTunnelInfo(Info& config, const std::string& config_path) {
  Info file;
  file.TunnelQos.emplace();
  cli::LoadConfig(config_path, file);
  const service::TunnelQos qos = file.TunnelQos.value_or(service::TunnelQos{});
  cli::CheckoutStringVar(config.Tags, file.Tags);
  cli::CheckoutInt64Var(config.TunnelQos->MaxBandwidth, qos.MaxBandwidth);
  cli::CheckoutInt32Var(config.TunnelQos->MaxQps, qos.MaxQps);
}

// The id the service gave a tunnel it just created, from the answer's header;
// an empty header names no tunnel and counts as missing.
inline std::optional<std::string> NewTunnelId(const service::CreateTunnelResponse& resp) {
  if (!resp.Headers) return std::nullopt;
  auto it = resp.Headers->find("x-qbk-import-tunnel-id");
  if (it == resp.Headers->end() || it->second.empty()) return std::nullopt;
  return it->second;
}

}  // namespace xfr::commands
