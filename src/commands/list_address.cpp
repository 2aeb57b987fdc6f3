// list-address: one page or every page of addresses, filtered, as a table or JSON.
#include "commands/listing.h"

namespace xfr::commands {
namespace list_address {
namespace {

// The page helpers are handed this struct whole, so the names of the shared members have to match
// across the list commands. The filters sit outside Config and so are not part of the request.
struct Options {
  cli::BaseOptions* Base = nullptr;
  service::ListAddressRequest Config;
  bool All = false;  // every page: set when neither count nor marker is given
  std::optional<bool> Detail;
  std::optional<bool> Json;
  std::optional<bool> Text;
  std::optional<std::string> NameFilter;
  std::optional<std::string> CreateTimeFilter;
  std::optional<std::string> Status;
};

void Define(Command& cmd, Options& o) {
  DefinePageFlags(cmd, o);
  cli::RegisterStringVarPlus(cmd, "name-filter", o.NameFilter, kNameFilterHelp);
  cli::RegisterStringVarPlus(cmd, "createtime-filter", o.CreateTimeFilter, kCreateTimeFilterHelp);
  cli::RegisterStringVarPlus(cmd, "status", o.Status, "keep addresses in this status");
}

void Resolve(Options& o, const Args&, RunContext&) {
  service::ListAddressRequest file;
  ResolvePage(o, file);
  DropUnset(o.NameFilter);
  DropUnset(o.CreateTimeFilter);
  DropUnset(o.Status);
  // Has to follow ResolvePage, which completes Config. Filters do not count here: with --status
  // alone, All is still true and every page is searched.
  o.All = !o.Config.Count && !o.Config.Marker;
}

// The two member pointers lead from the response body to its list, and from that list to the
// records.
struct AddressFamily
    : ListFamily<service::ops::ListAddress, service::ListAddressResponse, cli::ListAddressLiteResp,
                 &service::ListAddressResponseBody::ImportAddressList,
                 &service::ListAddressResp::ImportAddress> {};

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  // The braces are filled by position: status, name, creation time. All three have the same type,
  // so swapping two would compile and filter on the wrong field.
  RunListing<AddressFamily>(
      ctx, ChoiceOf(o, {o.Status, o.NameFilter, o.CreateTimeFilter}), o.Config,
      [&](const auto& request) { return client.ListAddressAnswer(o.Base->Userid, request); });
}

}  // namespace
}  // namespace list_address

// A const at namespace scope is private to its file by default; extern lets other files link to
// it.
extern const CommandSpec kListAddress{
    "list-address", "list address", ArgRule::None,
    Bind<list_address::Options, list_address::Define, list_address::Resolve, list_address::Run>};

}  // namespace xfr::commands
