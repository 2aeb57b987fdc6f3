// get-agent: an agent's record together with its live status.
#include "commands/command.h"

namespace xfr::commands {
namespace get_agent {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string AgentName;
};

void Resolve(Options& o, const Args& args, RunContext&) { o.AgentName = args.at(0); }

// The agent record's members at the top level, then its live status; the
// status members print as null when the service leaves them out.
codec::Value GetAgentRespBody(const std::optional<service::GetAgentResp>& agent,
                              const std::optional<service::GetAgentStatusResp>& status) {
  codec::Value body = agent ? codec::ToValue(*agent) : codec::Value::MakeObject();
  const service::GetAgentStatusResp s = status.value_or(service::GetAgentStatusResp{});
  auto text = [](const std::optional<std::string>& v) {
    return v ? codec::Value(*v) : codec::Value();
  };
  body.Add("Status", text(s.Status));
  body.Add("AgentIP", text(s.AgentIP));
  body.Add("AgentVersion", text(s.AgentVersion));
  return body;
}

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  const std::string& user = o.Base->Userid;
  auto got = CallService("GetAgentErr", [&] { return client.GetAgent(user, o.AgentName); });
  auto status =
      CallService("GetAgentStatusErr", [&] { return client.GetAgentStatus(user, o.AgentName); });
  cli::PrintSucResp(ctx,
                    std::optional<codec::Value>(GetAgentRespBody(
                        got.Body ? got.Body->ImportAgent : std::nullopt,
                        status.Body ? status.Body->ImportAgentStatus : std::nullopt)),
                    got.StatusCode.value_or(0));
}

}  // namespace
}  // namespace get_agent

extern const CommandSpec kGetAgent{
    "get-agent", "get agent", ArgRule::ExactlyOne,
    Bind<get_agent::Options, NoFlags<get_agent::Options>, get_agent::Resolve, get_agent::Run>};

}  // namespace xfr::commands
