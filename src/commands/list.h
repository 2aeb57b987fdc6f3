/*
 * Declares four functions per resource: a factory, a flag registration, a checkout and a run step.
 * The factory takes shared ownership of the options, while the other three work on a plain
 * reference, so all four must be given the same object for flag values to carry through. Checkout
 * belongs before run, because it merges in the configuration file and decides whether every page
 * is wanted.
 */
#pragma once
// The list commands: list-address, list-agent, list-job, list-tunnel. They
// share their options, checks and output modes.
#include <memory>

#include "commands/command.h"

namespace xfr::commands {

std::unique_ptr<Command> ListAddressCmd(std::shared_ptr<cli::ListAddressOptions> o);
void RegisterListAddressFlags(Command& cmd, cli::ListAddressOptions& o);
void CheckoutListAddressOptions(cli::ListAddressOptions& o, const Args& args, RunContext& ctx);
void RunListAddress(cli::ListAddressOptions& o, RunContext& ctx);

std::unique_ptr<Command> ListAgentCmd(std::shared_ptr<cli::ListAgentOptions> o);
void RegisterListAgentFlags(Command& cmd, cli::ListAgentOptions& o);
void CheckoutListAgentOptions(cli::ListAgentOptions& o, const Args& args, RunContext& ctx);
void RunListAgent(cli::ListAgentOptions& o, RunContext& ctx);

// The one family with a parent name, which also keeps checkout from choosing every page.
std::unique_ptr<Command> ListJobCmd(std::shared_ptr<cli::ListJobOptions> o);
void RegisterListJobFlags(Command& cmd, cli::ListJobOptions& o);
void CheckoutListJobOptions(cli::ListJobOptions& o, const Args& args, RunContext& ctx);
void RunListJob(cli::ListJobOptions& o, RunContext& ctx);

std::unique_ptr<Command> ListTunnelCmd(std::shared_ptr<cli::ListTunnelOptions> o);
void RegisterListTunnelFlags(Command& cmd, cli::ListTunnelOptions& o);
void CheckoutListTunnelOptions(cli::ListTunnelOptions& o, const Args& args, RunContext& ctx);
void RunListTunnel(cli::ListTunnelOptions& o, RunContext& ctx);

}  // namespace xfr::commands
