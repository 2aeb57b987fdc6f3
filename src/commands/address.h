#pragma once
// Address commands: create-address, get-address, verify-address,
// update-address, delete-address.
#include <memory>
#include <string>

#include "commands/command.h"

namespace xfr::commands {

std::unique_ptr<Command> CreateAddressCmd(std::shared_ptr<cli::CreateAddressOptions> o);
void RegisterCreateAddressFlags(Command& cmd, cli::CreateAddressOptions& o);
void CheckoutCreateAddressOptions(cli::CreateAddressOptions& o, const Args& args, RunContext& ctx);
void RunCreateAddress(cli::CreateAddressOptions& o, RunContext& ctx);

std::unique_ptr<Command> GetAddressCmd(std::shared_ptr<cli::GetAddressOptions> o);
void RunGetAddress(cli::GetAddressOptions& o, RunContext& ctx);

std::unique_ptr<Command> VerifyAddressCmd(std::shared_ptr<cli::VerifyAddressOptions> o);
void RunVerifyAddress(cli::VerifyAddressOptions& o, RunContext& ctx);

std::unique_ptr<Command> UpdateAddressCmd(std::shared_ptr<cli::UpdateAddressOptions> o);
void RegisterUpdateAddressFlags(Command& cmd, cli::UpdateAddressOptions& o);
void CheckoutUpdateAddressOptions(cli::UpdateAddressOptions& o, const Args& args, RunContext& ctx);
void RunUpdateAddress(cli::UpdateAddressOptions& o, RunContext& ctx);
// Exactly one of --add-agent, --delete-agent, --set-agent must be present.
void CheckAgentListFlags(const cli::UpdateAddressOptions& o);
// The new agent list from the current one and the one present edit flag.
std::string EditAgentList(const std::string& current, const cli::UpdateAddressOptions& o);

std::unique_ptr<Command> DeleteAddressCmd(std::shared_ptr<cli::DeleteAddressOptions> o);
void RegisterDeleteAddressFlags(Command& cmd, cli::DeleteAddressOptions& o);
void RunDeleteAddress(cli::DeleteAddressOptions& o, RunContext& ctx);

}  // namespace xfr::commands
