/*
 * Builds the four tunnel commands and prepares their options. Each builder hands MakeCommand an
 * argument rule, the shared options, a checkout step and a run step. Create and update share two
 * templates, one that registers the flags and one that merges in the config file. Checkout
 * completes what the flags left open: create and update read the file, and every command but
 * create takes the tunnel id from its argument.
 */
#include "commands/tunnel.h"

namespace xfr::commands {
namespace {

// create-tunnel and update-tunnel share their flags and their resolution.
template <class Info>
void RegisterTunnelInfoFlags(Command& cmd, Info& config) {
  cli::RegisterStringVarPlus(cmd, "tags", config.Tags);
  // TunnelQos is dereferenced here, so it must already hold a value when the flags are registered.
  cli::RegisterInt64VarPlus(cmd, "max-bandwidth", config.TunnelQos->MaxBandwidth);
  cli::RegisterInt32VarPlus(cmd, "max-qps", config.TunnelQos->MaxQps);
}

// Loads the file into a separate Info, so the load itself cannot overwrite what the flags put in
// config; the two are then merged setting by setting.
template <class Info>
void CheckoutTunnelInfo(Info& config, const std::string& config_path) {
  Info file;
  file.TunnelQos.emplace();
  cli::LoadConfig(config_path, file);
  // If the load leaves TunnelQos empty, both limits come from a default one rather than from
  // dereferencing nothing.
  const service::TunnelQos qos = file.TunnelQos.value_or(service::TunnelQos{});
  cli::CheckoutStringVar(config.Tags, file.Tags);
  cli::CheckoutInt64Var(config.TunnelQos->MaxBandwidth, qos.MaxBandwidth);
  cli::CheckoutInt32Var(config.TunnelQos->MaxQps, qos.MaxQps);
}

// Serves as the whole checkout step of get and delete, which read no config file. It relies on
// ArgRule::ExactlyOne, since at(0) throws on an empty list.
template <class Options>
void StoreTunnelId(Options& o, const Args& args, RunContext&) {
  o.TunnelId = args.at(0);
}

}  // namespace

std::unique_ptr<Command> CreateTunnelCmd(std::shared_ptr<cli::CreateTunnelOptions> o) {
  return MakeCommand<cli::CreateTunnelOptions>("create-tunnel", "create tunnel", ArgRule::None,
                                               std::move(o), CheckoutCreateTunnelOptions,
                                               RunCreateTunnel);
}

void RegisterCreateTunnelFlags(Command& cmd, cli::CreateTunnelOptions& o) {
  RegisterTunnelInfoFlags(cmd, o.Config);
}

void CheckoutCreateTunnelOptions(cli::CreateTunnelOptions& o, const Args&, RunContext&) {
  CheckoutTunnelInfo(o.Config, o.Base->ConfigPath);
}

void RunCreateTunnel(cli::CreateTunnelOptions&, RunContext&) { NotImplemented("create-tunnel"); }

std::unique_ptr<Command> GetTunnelCmd(std::shared_ptr<cli::GetTunnelOptions> o) {
  return MakeCommand<cli::GetTunnelOptions>("get-tunnel", "get tunnel", ArgRule::ExactlyOne,
                                            std::move(o), StoreTunnelId, RunGetTunnel);
}

void RunGetTunnel(cli::GetTunnelOptions&, RunContext&) { NotImplemented("get-tunnel"); }

std::unique_ptr<Command> UpdateTunnelCmd(std::shared_ptr<cli::UpdateTunnelOptions> o) {
  return MakeCommand<cli::UpdateTunnelOptions>("update-tunnel", "update tunnel",
                                               ArgRule::ExactlyOne, std::move(o),
                                               CheckoutUpdateTunnelOptions, RunUpdateTunnel);
}

void RegisterUpdateTunnelFlags(Command& cmd, cli::UpdateTunnelOptions& o) {
  RegisterTunnelInfoFlags(cmd, o.Config);
}

// Differs from create only in needing the id, which is stored before the config file is loaded.
void CheckoutUpdateTunnelOptions(cli::UpdateTunnelOptions& o, const Args& args, RunContext&) {
  o.TunnelId = args.at(0);
  CheckoutTunnelInfo(o.Config, o.Base->ConfigPath);
}

void RunUpdateTunnel(cli::UpdateTunnelOptions&, RunContext&) { NotImplemented("update-tunnel"); }

std::unique_ptr<Command> DeleteTunnelCmd(std::shared_ptr<cli::DeleteTunnelOptions> o) {
  return MakeCommand<cli::DeleteTunnelOptions>("delete-tunnel", "delete tunnel",
                                               ArgRule::ExactlyOne, std::move(o), StoreTunnelId,
                                               RunDeleteTunnel);
}

void RegisterDeleteTunnelFlags(Command& cmd, cli::DeleteTunnelOptions& o) {
  cli::RegisterBoolVarPlus(cmd, "force", o.Force);
}

void RunDeleteTunnel(cli::DeleteTunnelOptions&, RunContext&) { NotImplemented("delete-tunnel"); }

}  // namespace xfr::commands
