// get-agent-status: the live status of an agent.
#include "commands/command.h"

namespace xfr::commands {
namespace get_agent_status {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string AgentName;
};

void Resolve(Options& o, const Args& args, RunContext&) { o.AgentName = args.at(0); }

// Makes the same call, under the same error code, as the second half of get-agent, but hands over
// the whole status record where get-agent copies three of its members.
void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  auto resp = CallService("GetAgentStatusErr",
                          [&] { return client.GetAgentStatus(o.Base->Userid, o.AgentName); });
  // The body is tested before its member is read; without one, nullopt is printed, with 0 for a
  // missing status code.
  cli::PrintSucResp(ctx, resp.Body ? resp.Body->ImportAgentStatus : std::nullopt,
                    resp.StatusCode.value_or(0));
}

}  // namespace
}  // namespace get_agent_status

extern const CommandSpec kGetAgentStatus{
    "get-agent-status", "get agent status", ArgRule::ExactlyOne,
    Bind<get_agent_status::Options, NoFlags<get_agent_status::Options>, get_agent_status::Resolve,
         get_agent_status::Run>};

}  // namespace xfr::commands
