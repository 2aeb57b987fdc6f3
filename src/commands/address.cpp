/*
 * Defines the address commands and the steps behind them. A builder ties an options object to a
 * name, an argument rule, a checkout step and a run step through MakeCommand. The register
 * functions tie flags to members of the same options object, and checkout then stores the
 * positional name there and, for create and update, brings in the values of the configuration
 * file. The agent list edits are plain string functions: CheckAgentListFlags has to pass first,
 * because EditAgentList takes the first edit flag it finds.
 */
#include "commands/address.h"

#include <set>
#include <vector>

namespace xfr::commands {
namespace {

using service::AddressDetail;
using service::CreateAddressInfo;
using service::HdfsAuthConfig;
using StrOpt = std::optional<std::string>;

// The address-detail flags of create-address and the member each fills.
struct DetailFlag {
  const char* name;
  // A pointer to member rather than to a value, so one row serves both the options object and the
  // record read from the file.
  StrOpt AddressDetail::*member;
};
// Registration and checkout both loop over this table, so a new row gets its flag and its file
// value together. The two hdfs flags live in a nested record and are handled by hand beside each
// loop.
constexpr DetailFlag kDetailFlags[] = {
    {"access-id", &AddressDetail::AccessId},
    {"access-secret", &AddressDetail::AccessSecret},
    {"address-type", &AddressDetail::AddressType},
    {"agent-list", &AddressDetail::AgentList},
    {"bucket", &AddressDetail::Bucket},
    {"domain", &AddressDetail::Domain},
    {"data-type", &AddressDetail::DataType},
    {"inv-access-id", &AddressDetail::InvAccessId},
    {"inv-access-secret", &AddressDetail::InvAccessSecret},
    {"inv-bucket", &AddressDetail::InvBucket},
    {"inv-domain", &AddressDetail::InvDomain},
    {"inv-location", &AddressDetail::InvLocation},
    {"inv-path", &AddressDetail::InvPath},
    {"inv-region-id", &AddressDetail::InvRegionId},
    {"inv-role", &AddressDetail::InvRole},
    {"prefix", &AddressDetail::Prefix},
    {"region-id", &AddressDetail::RegionId},
    {"role", &AddressDetail::Role},
};

// Gives LoadConfig a record whose nested AddressDetail and HdfsAuthConfig already exist, instead
// of empty optionals.
CreateAddressInfo FreshCreateAddressInfo() {
  CreateAddressInfo info;
  info.AddressDetail.emplace().HdfsAuthConfig.emplace();
  return info;
}

// Splits at each comma and keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty string
// gives one empty piece, so the result is never an empty vector. Spaces are not trimmed.
std::vector<std::string> SplitComma(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = s.find(',', start);
    // After a trailing comma start equals s.size(), which substr accepts, giving a last empty
    // piece.
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// Reverses SplitComma: joining its pieces gives back the same string. An empty vector gives "".
std::string JoinComma(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
  return out;
}

}  // namespace

// ---- create-address ---------------------------------------------------------

std::unique_ptr<Command> CreateAddressCmd(std::shared_ptr<cli::CreateAddressOptions> o) {
  return MakeCommand<cli::CreateAddressOptions>("create-address", "create address",
                                                ArgRule::ExactlyOne, std::move(o),
                                                CheckoutCreateAddressOptions, RunCreateAddress);
}

void RegisterCreateAddressFlags(Command& cmd, cli::CreateAddressOptions& o) {
  // Both nested optionals are dereferenced unchecked here, so the options object must arrive with
  // AddressDetail and its HdfsAuthConfig already filled.
  AddressDetail& d = *o.Config.AddressDetail;
  for (const auto& f : kDetailFlags) cli::RegisterStringVarPlus(cmd, f.name, d.*f.member);
  cli::RegisterStringVarPlus(cmd, "hdfs-auth-type", d.HdfsAuthConfig->AuthType);
  cli::RegisterStringVarPlus(cmd, "hdfs-user-name", d.HdfsAuthConfig->UserName);
  cli::RegisterStringVarPlus(cmd, "tags", o.Config.Tags);
}

void CheckoutCreateAddressOptions(cli::CreateAddressOptions& o, const Args& args, RunContext&) {
  o.Config.Name = args.at(0);
  // The file is loaded into a separate record, so that loading does not write over the flag values
  // already held in o.Config.
  CreateAddressInfo file = FreshCreateAddressInfo();
  cli::LoadConfig(o.Base->ConfigPath, file);
  // A null in the file may have cleared a nested record: read through empties.
  const AddressDetail file_detail = file.AddressDetail.value_or(AddressDetail{});
  const HdfsAuthConfig file_hdfs = file_detail.HdfsAuthConfig.value_or(HdfsAuthConfig{});
  // Dereferenced directly, unlike the file's record, because LoadConfig never touched o.Config and
  // the nested records that registration relied on are still there.
  AddressDetail& d = *o.Config.AddressDetail;
  for (const auto& f : kDetailFlags) cli::CheckoutStringVar(d.*f.member, file_detail.*f.member);
  cli::CheckoutStringVar(d.HdfsAuthConfig->AuthType, file_hdfs.AuthType);
  cli::CheckoutStringVar(d.HdfsAuthConfig->UserName, file_hdfs.UserName);
  cli::CheckoutStringVar(o.Config.Tags, file.Tags);
}

void RunCreateAddress(cli::CreateAddressOptions&, RunContext&) { NotImplemented("create-address"); }

// ---- get-address, verify-address ----------------------------------------------

namespace {
// Checkout step for the commands that need only a name; it works for any options type with an
// AddressName member. at(0) relies on ArgRule::ExactlyOne and would throw on an empty argument
// list.
template <class Options>
void StoreAddressName(Options& o, const Args& args, RunContext&) {
  o.AddressName = args.at(0);
}
}  // namespace

std::unique_ptr<Command> GetAddressCmd(std::shared_ptr<cli::GetAddressOptions> o) {
  return MakeCommand<cli::GetAddressOptions>("get-address", "get address", ArgRule::ExactlyOne,
                                             std::move(o), StoreAddressName, RunGetAddress);
}

void RunGetAddress(cli::GetAddressOptions&, RunContext&) { NotImplemented("get-address"); }

std::unique_ptr<Command> VerifyAddressCmd(std::shared_ptr<cli::VerifyAddressOptions> o) {
  return MakeCommand<cli::VerifyAddressOptions>("verify-address", "verify address",
                                                ArgRule::ExactlyOne, std::move(o),
                                                StoreAddressName, RunVerifyAddress);
}

void RunVerifyAddress(cli::VerifyAddressOptions&, RunContext&) {
  NotImplemented("verify-address");
}

// ---- update-address -------------------------------------------------------------

std::unique_ptr<Command> UpdateAddressCmd(std::shared_ptr<cli::UpdateAddressOptions> o) {
  return MakeCommand<cli::UpdateAddressOptions>("update-address", "update address",
                                                ArgRule::ExactlyOne, std::move(o),
                                                CheckoutUpdateAddressOptions, RunUpdateAddress);
}

void RegisterUpdateAddressFlags(Command& cmd, cli::UpdateAddressOptions& o) {
  cli::RegisterStringVarPlus(cmd, "agent-list", o.Config.AgentList);
  cli::RegisterStringVarPlus(cmd, "add-agent", o.AddAgent);
  cli::RegisterStringVarPlus(cmd, "delete-agent", o.DeleteAgent);
  cli::RegisterStringVarPlus(cmd, "set-agent", o.SetAgent);
}

void CheckoutUpdateAddressOptions(cli::UpdateAddressOptions& o, const Args& args, RunContext&) {
  o.AddressName = args.at(0);
  service::UpdateAddressInfo file;
  cli::LoadConfig(o.Base->ConfigPath, file);
  // AgentList is the one member here that can take a value from the file.
  cli::CheckoutStringVar(o.Config.AgentList, file.AgentList);
  // The edit flags exist on the command line only.
  cli::CheckoutStringVar(o.AddAgent, std::nullopt);
  cli::CheckoutStringVar(o.DeleteAgent, std::nullopt);
  cli::CheckoutStringVar(o.SetAgent, std::nullopt);
}

void CheckAgentListFlags(const cli::UpdateAddressOptions& o) {
  // Counts presence, not content: a flag holding an empty string still counts. With add and delete
  // both given the sum is 2 and the first error is thrown; with none it is 0 and the second is.
  int present = (o.AddAgent ? 1 : 0) + (o.DeleteAgent ? 1 : 0) + (o.SetAgent ? 1 : 0);
  if (present > 1)
    throw Error("only one of --add-agent, --delete-agent, --set-agent can be specified");
  if (present == 0)
    throw Error("you must specify only one of --add-agent, --delete-agent, --set-agent flags");
}

// Works on the comma-separated text and changes neither argument. If several edit flags were
// present, add would win over delete and delete over set, and the others would be silently
// ignored. With no flag the current list comes back unchanged.
std::string EditAgentList(const std::string& current, const cli::UpdateAddressOptions& o) {
  if (o.AddAgent) {
    std::vector<std::string> all = SplitComma(current);
    // The new agents go behind the current ones before duplicates are removed: current "a,b" with
    // "b,c" added is a, b, b, c at this point.
    for (auto& a : SplitComma(*o.AddAgent)) all.push_back(std::move(a));
    return JoinComma(cli::RemoveDuplicates(all));
  }
  if (o.DeleteAgent) {
    std::vector<std::string> removed = SplitComma(*o.DeleteAgent);
    // Names must match exactly, spaces included. Every occurrence goes, and a name that is not in
    // the list is ignored: "a,b,a" with "a,x" deleted leaves "b".
    std::set<std::string> gone(removed.begin(), removed.end());
    std::vector<std::string> kept;
    for (auto& a : SplitComma(current))
      if (!gone.count(a)) kept.push_back(std::move(a));
    return JoinComma(kept);
  }
  // The given text replaces the whole list as typed, without splitting or removing duplicates, so
  // an empty value yields an empty list.
  return o.SetAgent.value_or(current);
}

void RunUpdateAddress(cli::UpdateAddressOptions& o, RunContext&) {
  NotImplemented("update-address");
  // Once the client exists: CheckAgentListFlags(o), GetAddress, EditAgentList,
  // UpdateAddress, GetAddress, print AgentListBody.
  (void)o;
}

// ---- delete-address ---------------------------------------------------------------

std::unique_ptr<Command> DeleteAddressCmd(std::shared_ptr<cli::DeleteAddressOptions> o) {
  // Checkout stores only the name, so Force is not read from a configuration file.
  return MakeCommand<cli::DeleteAddressOptions>("delete-address", "delete address",
                                                ArgRule::ExactlyOne, std::move(o),
                                                StoreAddressName, RunDeleteAddress);
}

void RegisterDeleteAddressFlags(Command& cmd, cli::DeleteAddressOptions& o) {
  cli::RegisterBoolVarPlus(cmd, "force", o.Force);
}

void RunDeleteAddress(cli::DeleteAddressOptions&, RunContext&) {
  NotImplemented("delete-address");
}

}  // namespace xfr::commands
