// create-agent: registers an agent on a tunnel and prints what the service holds.
#include "commands/command.h"

namespace xfr::commands {
namespace create_agent {
namespace {

using service::CreateAgentInfo;

// Config has no nested records that the flags write to, so unlike create-address it can start out
// plain.
struct Options {
  cli::BaseOptions* Base = nullptr;
  CreateAgentInfo Config;
};

struct AgentFlag {
  const char* name;
  std::optional<std::string> CreateAgentInfo::*member;
  const char* help;
};
// This table drives the flag registration only. A new row also needs its own merge line in
// Resolve, or a value from the file would be ignored.
constexpr AgentFlag kFlags[] = {
    {"agent-endpoint", &CreateAgentInfo::AgentEndpoint,
     "endpoint the agent reaches the service through"},
    {"deploy-method", &CreateAgentInfo::DeployMethod, "deployment method of the agent"},
    {"tunnel-id", &CreateAgentInfo::TunnelId, "tunnel the agent uses"},
    {"tags", &CreateAgentInfo::Tags, "tags of the agent"},
};

void Define(Command& cmd, Options& o) {
  for (const auto& f : kFlags) cli::RegisterStringVarPlus(cmd, f.name, o.Config.*f.member, f.help);
}

void Resolve(Options& o, const Args& args, RunContext&) {
  o.Config.Name = args.at(0);
  CreateAgentInfo file;
  cli::LoadConfig(o.Base->ConfigPath, file);
  // The merge has to come before the checks below, so that a required value may come from the
  // file: a TunnelId there makes up for a missing --tunnel-id.
  cli::CheckoutStringVar(o.Config.AgentEndpoint, file.AgentEndpoint);
  cli::CheckoutStringVar(o.Config.DeployMethod, file.DeployMethod);
  cli::CheckoutStringVar(o.Config.Tags, file.Tags);
  cli::CheckoutStringVar(o.Config.TunnelId, file.TunnelId);
  // The checks stop at the first missing value, so with all three missing the endpoint is the one
  // named. They test for presence, not for empty text; tags stay optional.
  if (!o.Config.AgentEndpoint)
    throw cli::ErrorfPlus("--agent-endpoint is required", "FlagRequired");
  if (!o.Config.DeployMethod) throw cli::ErrorfPlus("--deploy-method is required", "FlagRequired");
  if (!o.Config.TunnelId) throw cli::ErrorfPlus("--tunnel-id is required", "FlagRequired");
}

struct CreateAgentRespBody {
  // Run fills these by position and they share one type, so a changed order here would compile and
  // print values under the wrong names.
  std::optional<std::string> AgentName, Version, CreateTime, TunnelId;
  static constexpr auto Fields() {
    using R = CreateAgentRespBody;
    return ::xfr::codec::FieldList{
        XFR_FIELD(R, AgentName).NullWhenAbsent(), XFR_FIELD(R, Version).NullWhenAbsent(),
        XFR_FIELD(R, CreateTime).NullWhenAbsent(), XFR_FIELD(R, TunnelId).NullWhenAbsent()};
  }
};

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  const std::string& user = o.Base->Userid;
  service::CreateAgentRequest request{.ImportAgent = o.Config};
  auto created = CallService("CreateAgentErr", [&] { return client.CreateAgent(user, request); });
  auto got = CallService("GetAgentErr", [&] { return client.GetAgent(user, o.Config.Name); });
  // A missing body or a null ImportAddress becomes an empty record, so the summary is still
  // printed.
  const auto agent =
      got.Body ? got.Body->ImportAgent.value_or(service::GetAgentResp{}) : service::GetAgentResp{};
  // The values come from the read, but the status code comes from the create call.
  cli::PrintSucResp(
      ctx, CreateAgentRespBody{agent.Name, agent.Version, agent.CreateTime, agent.TunnelId},
      created.StatusCode.value_or(0));
}

}  // namespace
}  // namespace create_agent

extern const CommandSpec kCreateAgent{
    "create-agent", "create agent", ArgRule::ExactlyOne,
    Bind<create_agent::Options, create_agent::Define, create_agent::Resolve, create_agent::Run>};

}  // namespace xfr::commands
