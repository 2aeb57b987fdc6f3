/*
 * Defines the agent commands, each built by MakeCommand from an options object, a checkout step
 * and a run step. Creating an agent has a fuller checkout, which brings in the configuration
 * file's values and then insists on the required settings; the other commands just store the agent
 * name.
 */
#include "commands/agent.h"

namespace xfr::commands {
namespace {

using service::CreateAgentInfo;

struct AgentFlag {
  const char* name;
  std::optional<std::string> CreateAgentInfo::*member;
};
// Used for registration only. Checkout names the members one by one, so a new flag needs a row
// here and a line in CheckoutCreateAgentOptions.
constexpr AgentFlag kCreateAgentFlags[] = {
    {"agent-endpoint", &CreateAgentInfo::AgentEndpoint},
    {"deploy-method", &CreateAgentInfo::DeployMethod},
    {"tunnel-id", &CreateAgentInfo::TunnelId},
    {"tags", &CreateAgentInfo::Tags},
};

// Shared by every command here except create-agent; the options type just needs an AgentName
// member. at(0) counts on ArgRule::ExactlyOne.
template <class Options>
void StoreAgentName(Options& o, const Args& args, RunContext&) {
  o.AgentName = args.at(0);
}

}  // namespace

std::unique_ptr<Command> CreateAgentCmd(std::shared_ptr<cli::CreateAgentOptions> o) {
  return MakeCommand<cli::CreateAgentOptions>("create-agent", "create agent", ArgRule::ExactlyOne,
                                              std::move(o), CheckoutCreateAgentOptions,
                                              RunCreateAgent);
}

void RegisterCreateAgentFlags(Command& cmd, cli::CreateAgentOptions& o) {
  for (const auto& f : kCreateAgentFlags) cli::RegisterStringVarPlus(cmd, f.name, o.Config.*f.member);
}

void CheckoutCreateAgentOptions(cli::CreateAgentOptions& o, const Args& args, RunContext&) {
  o.Config.Name = args.at(0);
  // A separate record keeps the file's values apart from the flag values in o.Config until each
  // pair is handed to CheckoutStringVar.
  CreateAgentInfo file;
  cli::LoadConfig(o.Base->ConfigPath, file);
  cli::CheckoutStringVar(o.Config.AgentEndpoint, file.AgentEndpoint);
  cli::CheckoutStringVar(o.Config.DeployMethod, file.DeployMethod);
  cli::CheckoutStringVar(o.Config.Tags, file.Tags);
  cli::CheckoutStringVar(o.Config.TunnelId, file.TunnelId);
  // These checks must follow the checkout calls above, where the file's values come in. They stop
  // at the first missing setting, so with all three absent just --agent-endpoint is reported. They
  // test presence, so a member holding an empty string passes, and tags may stay unset.
  if (!o.Config.AgentEndpoint) throw cli::ErrorfPlus("--agent-endpoint is required", "FlagRequired");
  if (!o.Config.DeployMethod) throw cli::ErrorfPlus("--deploy-method is required", "FlagRequired");
  if (!o.Config.TunnelId) throw cli::ErrorfPlus("--tunnel-id is required", "FlagRequired");
}

void RunCreateAgent(cli::CreateAgentOptions&, RunContext&) { NotImplemented("create-agent"); }

std::unique_ptr<Command> GetAgentCmd(std::shared_ptr<cli::GetAgentOptions> o) {
  return MakeCommand<cli::GetAgentOptions>("get-agent", "get agent", ArgRule::ExactlyOne,
                                           std::move(o), StoreAgentName, RunGetAgent);
}

void RunGetAgent(cli::GetAgentOptions&, RunContext&) { NotImplemented("get-agent"); }

std::unique_ptr<Command> GetAgentStatusCmd(std::shared_ptr<cli::GetAgentStatusOptions> o) {
  return MakeCommand<cli::GetAgentStatusOptions>("get-agent-status", "get agent status",
                                                 ArgRule::ExactlyOne, std::move(o),
                                                 StoreAgentName, RunGetAgentStatus);
}

void RunGetAgentStatus(cli::GetAgentStatusOptions&, RunContext&) {
  NotImplemented("get-agent-status");
}

std::unique_ptr<Command> DeleteAgentCmd(std::shared_ptr<cli::DeleteAgentOptions> o) {
  // Checkout stores the name alone, so Force keeps what the flag gave it.
  return MakeCommand<cli::DeleteAgentOptions>("delete-agent", "delete agent", ArgRule::ExactlyOne,
                                              std::move(o), StoreAgentName, RunDeleteAgent);
}

void RegisterDeleteAgentFlags(Command& cmd, cli::DeleteAgentOptions& o) {
  cli::RegisterBoolVarPlus(cmd, "force", o.Force);
}

void RunDeleteAgent(cli::DeleteAgentOptions&, RunContext&) { NotImplemented("delete-agent"); }

}  // namespace xfr::commands
