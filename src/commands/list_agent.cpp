// list-agent: one page or every page of agents, filtered, as a table or JSON.
#include "commands/listing.h"

namespace xfr::commands {
namespace list_agent {
namespace {

// Has no Status member, unlike the options of list-address and list-job, so Run has to leave that
// filter out.
struct Options {
  cli::BaseOptions* Base = nullptr;
  service::ListAgentRequest Config;
  bool All = false;  // every page: set when neither count nor marker is given
  std::optional<bool> Detail;
  std::optional<bool> Json;
  std::optional<bool> Text;
  std::optional<std::string> NameFilter;
  std::optional<std::string> CreateTimeFilter;
};

void Define(Command& cmd, Options& o) {
  DefinePageFlags(cmd, o);
  cli::RegisterStringVarPlus(cmd, "name-filter", o.NameFilter, kNameFilterHelp);
  cli::RegisterStringVarPlus(cmd, "createtime-filter", o.CreateTimeFilter, kCreateTimeFilterHelp);
}

void Resolve(Options& o, const Args&, RunContext&) {
  service::ListAgentRequest file;
  ResolvePage(o, file);
  DropUnset(o.NameFilter);
  DropUnset(o.CreateTimeFilter);
  // Assigned on each call, so no earlier value survives: a count of 50 gives false, and neither
  // count nor marker gives true.
  o.All = !o.Config.Count && !o.Config.Marker;
}

// Adds nothing to ListFamily, whereas the job listing supplies its own MarkAllPages to alter the
// request.
struct AgentFamily
    : ListFamily<service::ops::ListAgent, service::ListAgentResponse, cli::ListAgentLiteResp,
                 &service::ListAgentResponseBody::ImportAgentList,
                 &service::ListAgentResp::ImportAgent> {};

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  // The filters are named here because status comes first in the list and agents have none; by
  // position, the name would land in the status. The lambda holds references to client and o, so
  // it must not be kept after Run returns.
  RunListing<AgentFamily>(
      ctx, ChoiceOf(o, {.NameFilter = o.NameFilter, .CreateTimeFilter = o.CreateTimeFilter}),
      o.Config,
      [&](const auto& request) { return client.ListAgentAnswer(o.Base->Userid, request); });
}

}  // namespace
}  // namespace list_agent

extern const CommandSpec kListAgent{
    "list-agent", "list agent", ArgRule::None,
    Bind<list_agent::Options, list_agent::Define, list_agent::Resolve, list_agent::Run>};

}  // namespace xfr::commands
