#pragma once
// deploy-agent: makes sure the agent and its tunnel exist and prints the line
// that installs the agent.
#include <memory>

#include "commands/command.h"

namespace xfr::commands {

std::unique_ptr<Command> DeployAgentCmd(std::shared_ptr<cli::DeployAgentOptions> o);
void RegisterDeployAgentFlags(Command& cmd, cli::DeployAgentOptions& o);
void CheckoutDeployAgentOptions(cli::DeployAgentOptions& o, const Args& args, RunContext& ctx);
void RunDeployAgent(cli::DeployAgentOptions& o, RunContext& ctx);

}  // namespace xfr::commands
