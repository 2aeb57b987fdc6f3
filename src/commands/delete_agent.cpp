// delete-agent: deletes an agent after confirmation.
#include "commands/command.h"

namespace xfr::commands {
namespace delete_agent {
namespace {

// Define binds Force and Resolve sets AgentName; Run reads both, so it has to come after them.
struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string AgentName;
  std::optional<bool> Force;
};

void Define(Command& cmd, Options& o) {
  cli::RegisterBoolVarPlus(cmd, "force", o.Force, "do not ask for confirmation");
}

void Resolve(Options& o, const Args& args, RunContext&) { o.AgentName = args.at(0); }

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  // The confirmation stands before the delete request because a refusal must leave Run by
  // exception: no result is checked here, and a normal return goes straight on to DeleteAgent.
  if (!cli::IsEnabled(o.Force)) {
    ConfirmOrFail(ctx, "please confirm if you want to delete agent: (y/n) ",
                  "cancel the delete agent operation ", "please input y or n");
  }
  auto resp = CallService("DeleteAgentErr",
                          [&] { return client.DeleteAgent(o.Base->Userid, o.AgentName); });
  cli::PrintSucResp(ctx, cli::EmptyBody(), resp.StatusCode.value_or(0));
}

}  // namespace
}  // namespace delete_agent

// ExactlyOne matches Resolve, which reads args.at(0) and would ignore further arguments.
extern const CommandSpec kDeleteAgent{
    "delete-agent", "delete agent", ArgRule::ExactlyOne,
    Bind<delete_agent::Options, delete_agent::Define, delete_agent::Resolve, delete_agent::Run>};

}  // namespace xfr::commands
