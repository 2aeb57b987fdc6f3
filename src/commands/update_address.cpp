// update-address: adds agents to an address's agent list, removes some, or
// replaces it.
#include <set>

#include "commands/command.h"
#include "core/strings.h"

namespace xfr::commands {
namespace update_address {
namespace {

// Carries the command's input from Define through Resolve to Run. The three edit flags are
// optional so that Run can tell a flag that was given from one that was not. Base starts null and
// must be set before Resolve, which dereferences it.
struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string AddressName;
  service::UpdateAddressInfo Config;
  std::optional<std::string> AddAgent;
  std::optional<std::string> DeleteAgent;
  std::optional<std::string> SetAgent;
};

// The printed result: just the agent list as read back after the update.
struct AgentListBody {
  std::optional<std::string> AgentList;
  static constexpr auto Fields() {
    return ::xfr::codec::FieldList{XFR_FIELD(AgentListBody, AgentList).NullWhenAbsent()};
  }
};

void Define(Command& cmd, Options& o) {
  cli::RegisterStringVarPlus(cmd, "agent-list", o.Config.AgentList,
                             "ignored: the list is edited with the flags below");
  cli::RegisterStringVarPlus(cmd, "add-agent", o.AddAgent, "comma-separated agent names to add");
  cli::RegisterStringVarPlus(cmd, "delete-agent", o.DeleteAgent,
                             "comma-separated agent names to remove");
  cli::RegisterStringVarPlus(cmd, "set-agent", o.SetAgent, "the new agent list, used as given");
}

void Resolve(Options& o, const Args& args, RunContext&) {
  o.AddressName = args.at(0);
  service::UpdateAddressInfo file;
  cli::LoadConfig(o.Base->ConfigPath, file);
  // This value never reaches the service, because Run overwrites AgentList with the edited list.
  cli::CheckoutStringVar(o.Config.AgentList, file.AgentList);
  // The edit flags exist on the command line only.
  cli::CheckoutStringVar(o.AddAgent, std::nullopt);
  cli::CheckoutStringVar(o.DeleteAgent, std::nullopt);
  cli::CheckoutStringVar(o.SetAgent, std::nullopt);
}

// Puts a comma before every part but the first, so blank parts survive: "a", "" and "b" give
// "a,,b", and no parts give an empty string.
std::string JoinComma(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
  return out;
}

// Lists split at every comma, blanks kept: an empty list is one empty name.
std::string EditAgentList(const std::string& current, const Options& o) {
  if (o.AddAgent) {
    // Current names go first and the added ones after them: "a,b" plus "b,c" is collected as a, b,
    // b, c before duplicates are removed.
    std::vector<std::string> all = SplitAll(current, ',');
    for (auto& a : SplitAll(*o.AddAgent, ',')) all.push_back(std::move(a));
    return JoinComma(cli::RemoveDuplicates(all));
  }
  if (o.DeleteAgent) {
    // Names are compared whole, and every occurrence of a removed name goes: "a,b,c,b" without "b"
    // becomes "a,c". A name that is not in the list changes nothing.
    std::vector<std::string> removed = SplitAll(*o.DeleteAgent, ',');
    std::set<std::string> gone(removed.begin(), removed.end());
    std::vector<std::string> kept;
    for (auto& a : SplitAll(current, ','))
      if (!gone.count(a)) kept.push_back(std::move(a));
    return JoinComma(kept);
  }
  // Dereferenced without a test: Run has already checked that exactly one edit flag is set, so
  // with the other two absent this one holds a value.
  return *o.SetAgent;
}

// Each level of the answer may be absent, so all are tested before the list is reached.
std::optional<std::string> AgentListOf(const service::GetAddressResponse& resp) {
  if (!resp.Body || !resp.Body->ImportAddress || !resp.Body->ImportAddress->AddressDetail)
    return std::nullopt;
  return resp.Body->ImportAddress->AddressDetail->AgentList;
}

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  // Counted before the first request, so a wrong mix of flags fails without touching the address.
  const int present = (o.AddAgent ? 1 : 0) + (o.DeleteAgent ? 1 : 0) + (o.SetAgent ? 1 : 0);
  if (present > 1)
    throw Error("only one of --add-agent, --delete-agent, --set-agent can be specified");
  if (present == 0)
    throw Error("you must specify only one of --add-agent, --delete-agent, --set-agent flags");

  const std::string& user = o.Base->Userid;
  // The update sends a complete list, not a change, so the current one has to be read first. A
  // failure here stops the command before anything is modified.
  auto before =
      CallService("GetAddressErr", [&] { return client.GetAddress(user, o.AddressName); });
  o.Config.AgentList = EditAgentList(AgentListOf(before).value_or(""), o);
  service::UpdateAddressRequest request{.ImportAddress = o.Config};
  auto updated = CallService("UpdateAddressErr",
                             [&] { return client.UpdateAddress(user, o.AddressName, request); });
  // Read again so that the output shows the list the service now reports, not the one sent. If
  // this read fails, the command ends with GetAddressErr although the update has already
  // succeeded. The printed status code is the update's, or 0 when it has none.
  auto after = CallService("GetAddressErr", [&] { return client.GetAddress(user, o.AddressName); });
  cli::PrintSucResp(ctx, AgentListBody{AgentListOf(after)}, updated.StatusCode.value_or(0));
}

}  // namespace
}  // namespace update_address

// A const at namespace scope is local to its source file by default; extern makes it visible to
// the others.
extern const CommandSpec kUpdateAddress{"update-address", "update address", ArgRule::ExactlyOne,
                                        Bind<update_address::Options, update_address::Define,
                                             update_address::Resolve, update_address::Run>};

}  // namespace xfr::commands
