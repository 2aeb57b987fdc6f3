/*
 * Declares, for each agent command, a builder that takes shared ownership of its options and a run
 * step that works on them by reference. Commands with flags of their own add a register function.
 */
#pragma once
// Agent commands: create-agent, get-agent, get-agent-status, delete-agent.
#include <memory>

#include "commands/command.h"

namespace xfr::commands {

std::unique_ptr<Command> CreateAgentCmd(std::shared_ptr<cli::CreateAgentOptions> o);
void RegisterCreateAgentFlags(Command& cmd, cli::CreateAgentOptions& o);
// Throws when the endpoint, deploy method or tunnel id is still unset after the configuration file
// is read.
void CheckoutCreateAgentOptions(cli::CreateAgentOptions& o, const Args& args, RunContext& ctx);
void RunCreateAgent(cli::CreateAgentOptions& o, RunContext& ctx);

std::unique_ptr<Command> GetAgentCmd(std::shared_ptr<cli::GetAgentOptions> o);
void RunGetAgent(cli::GetAgentOptions& o, RunContext& ctx);

std::unique_ptr<Command> GetAgentStatusCmd(std::shared_ptr<cli::GetAgentStatusOptions> o);
void RunGetAgentStatus(cli::GetAgentStatusOptions& o, RunContext& ctx);

std::unique_ptr<Command> DeleteAgentCmd(std::shared_ptr<cli::DeleteAgentOptions> o);
void RegisterDeleteAgentFlags(Command& cmd, cli::DeleteAgentOptions& o);
void RunDeleteAgent(cli::DeleteAgentOptions& o, RunContext& ctx);

}  // namespace xfr::commands
