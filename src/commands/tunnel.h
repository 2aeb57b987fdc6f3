/*
 * Declares the builder of each tunnel command together with the steps it is made from. A builder
 * takes the options by shared pointer, while the flag, checkout and run functions work on that
 * same options object by reference, so what one step stores the next can read. Get and delete
 * declare no checkout here because a helper private to the source file stores their id.
 */
#pragma once
// Tunnel commands: create-tunnel, get-tunnel, update-tunnel, delete-tunnel.
#include <memory>

#include "commands/command.h"

namespace xfr::commands {

std::unique_ptr<Command> CreateTunnelCmd(std::shared_ptr<cli::CreateTunnelOptions> o);
void RegisterCreateTunnelFlags(Command& cmd, cli::CreateTunnelOptions& o);
void CheckoutCreateTunnelOptions(cli::CreateTunnelOptions& o, const Args& args, RunContext& ctx);
void RunCreateTunnel(cli::CreateTunnelOptions& o, RunContext& ctx);

std::unique_ptr<Command> GetTunnelCmd(std::shared_ptr<cli::GetTunnelOptions> o);
void RunGetTunnel(cli::GetTunnelOptions& o, RunContext& ctx);

std::unique_ptr<Command> UpdateTunnelCmd(std::shared_ptr<cli::UpdateTunnelOptions> o);
void RegisterUpdateTunnelFlags(Command& cmd, cli::UpdateTunnelOptions& o);
void CheckoutUpdateTunnelOptions(cli::UpdateTunnelOptions& o, const Args& args, RunContext& ctx);
void RunUpdateTunnel(cli::UpdateTunnelOptions& o, RunContext& ctx);

std::unique_ptr<Command> DeleteTunnelCmd(std::shared_ptr<cli::DeleteTunnelOptions> o);
void RegisterDeleteTunnelFlags(Command& cmd, cli::DeleteTunnelOptions& o);
void RunDeleteTunnel(cli::DeleteTunnelOptions& o, RunContext& ctx);

}  // namespace xfr::commands
