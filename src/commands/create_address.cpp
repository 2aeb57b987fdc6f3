// create-address: creates an address, verifies it and prints what the service holds.
#include "commands/command.h"

namespace xfr::commands {
namespace create_address {
namespace {

using service::AddressDetail;
using service::CreateAddressInfo;
using service::HdfsAuthConfig;

// The request always carries the HDFS record, empty when no hdfs flag is set.
CreateAddressInfo WithEmptyHdfsAuthConfig() {
  CreateAddressInfo info;
  // emplace returns the record it just made, so this one chain fills both levels. Define and
  // Resolve dereference both without a check and rely on it.
  info.AddressDetail.emplace().HdfsAuthConfig.emplace();
  return info;
}

// The flags are bound to members inside Config, so its nested records must not be made anew after
// Define: the flags would then refer to destroyed strings.
struct Options {
  cli::BaseOptions* Base = nullptr;
  CreateAddressInfo Config = WithEmptyHdfsAuthConfig();
};

// The address-detail flags and the member each fills.
struct DetailFlag {
  const char* name;
  // A pointer to member lets one row serve two records: Define and Resolve apply it to the
  // request's detail, and Resolve applies it to the file's detail as well.
  std::optional<std::string> AddressDetail::*member;
  const char* help;
};
// Define and Resolve both loop over this table, so a new row gets its flag and its merge with the
// file together. The two hdfs flags and tags live in other records and need a line of their own in
// each of those steps.
constexpr DetailFlag kDetailFlags[] = {
    {"access-id", &AddressDetail::AccessId, "access key id of the storage place"},
    {"access-secret", &AddressDetail::AccessSecret, "access key secret of the storage place"},
    {"address-type", &AddressDetail::AddressType, "type of the address"},
    {"agent-list", &AddressDetail::AgentList, "comma-separated names of the agents serving it"},
    {"bucket", &AddressDetail::Bucket, "bucket name"},
    {"domain", &AddressDetail::Domain, "domain of the storage place"},
    {"data-type", &AddressDetail::DataType, "data type of the address"},
    {"inv-access-id", &AddressDetail::InvAccessId, "access key id of the inventory"},
    {"inv-access-secret", &AddressDetail::InvAccessSecret, "access key secret of the inventory"},
    {"inv-bucket", &AddressDetail::InvBucket, "bucket of the inventory"},
    {"inv-domain", &AddressDetail::InvDomain, "domain of the inventory"},
    {"inv-location", &AddressDetail::InvLocation, "location of the inventory"},
    {"inv-path", &AddressDetail::InvPath, "path of the inventory"},
    {"inv-region-id", &AddressDetail::InvRegionId, "region id of the inventory"},
    {"inv-role", &AddressDetail::InvRole, "role used to read the inventory"},
    {"prefix", &AddressDetail::Prefix, "object key prefix"},
    {"region-id", &AddressDetail::RegionId, "region id of the storage place"},
    {"role", &AddressDetail::Role, "role used to access the storage place"},
};

// What the command prints: the new address as the service holds it.
struct CreateAddrRespBody {
  // Run fills these with designated initializers, which must follow the declaration order, so
  // reorder both places together.
  std::optional<std::string> AddrName, Version, CreateTime, Status, AddrType, AgentList, DataType;
  static constexpr auto Fields() {
    using R = CreateAddrRespBody;
    return ::xfr::codec::FieldList{
        XFR_FIELD(R, AddrName).NullWhenAbsent(),   XFR_FIELD(R, Version).NullWhenAbsent(),
        XFR_FIELD(R, CreateTime).NullWhenAbsent(), XFR_FIELD(R, Status).NullWhenAbsent(),
        XFR_FIELD(R, AddrType).NullWhenAbsent(),   XFR_FIELD(R, AgentList).NullWhenAbsent(),
        XFR_FIELD(R, DataType).NullWhenAbsent()};
  }
};

void Define(Command& cmd, Options& o) {
  AddressDetail& d = *o.Config.AddressDetail;
  for (const auto& f : kDetailFlags) cli::RegisterStringVarPlus(cmd, f.name, d.*f.member, f.help);
  cli::RegisterStringVarPlus(cmd, "hdfs-auth-type", d.HdfsAuthConfig->AuthType,
                             "authentication type of the HDFS source");
  cli::RegisterStringVarPlus(cmd, "hdfs-user-name", d.HdfsAuthConfig->UserName,
                             "user name of the HDFS source");
  cli::RegisterStringVarPlus(cmd, "tags", o.Config.Tags, "tags of the address");
}

// at(0) relies on ArgRule::ExactlyOne in the registry entry. The name comes from the command line
// alone: a Name in the file is not copied.
void Resolve(Options& o, const Args& args, RunContext&) {
  o.Config.Name = args.at(0);
  // The file is read into a record of its own, apart from o.Config, so that the flag values and
  // the file values can still be told apart when they are merged below.
  CreateAddressInfo file = WithEmptyHdfsAuthConfig();
  cli::LoadConfig(o.Base->ConfigPath, file);
  // A null in the file may have cleared a nested record: read through empties.
  const AddressDetail file_detail = file.AddressDetail.value_or(AddressDetail{});
  const HdfsAuthConfig file_hdfs = file_detail.HdfsAuthConfig.value_or(HdfsAuthConfig{});
  AddressDetail& d = *o.Config.AddressDetail;
  for (const auto& f : kDetailFlags) cli::CheckoutStringVar(d.*f.member, file_detail.*f.member);
  cli::CheckoutStringVar(d.HdfsAuthConfig->AuthType, file_hdfs.AuthType);
  cli::CheckoutStringVar(d.HdfsAuthConfig->UserName, file_hdfs.UserName);
  cli::CheckoutStringVar(o.Config.Tags, file.Tags);
}

// The order matters: the address must exist before it can be verified, and it is read back last so
// that the printed status is the one after verification. Nothing here removes the address if a
// later step fails.
void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  const std::string& user = o.Base->Userid;
  service::CreateAddressRequest request{.ImportAddress = o.Config};
  auto created =
      CallService("CreateAddressErr", [&] { return client.CreateAddress(user, request); });
  // The result is dropped; this step matters to the run by its failure, which is reported under a
  // code of its own.
  CallService("VerifyAddressErr", [&] { return client.VerifyAddress(user, o.Config.Name); });
  auto got = CallService("GetAddressErr", [&] { return client.GetAddress(user, o.Config.Name); });

  // A reply without a body, or with a null ImportAddress, becomes an empty record, so the members
  // below can be read without further checks.
  const auto address = got.Body ? got.Body->ImportAddress.value_or(service::GetAddressResp{})
                                : service::GetAddressResp{};
  const auto detail = address.AddressDetail.value_or(AddressDetail{});
  // DataType falls back to "", so a missing one is printed as an empty string. The other members
  // are passed on as they came, and a missing one is left to NullWhenAbsent.
  CreateAddrRespBody body{.AddrName = address.Name,
                          .Version = address.Version,
                          .CreateTime = address.CreateTime,
                          .Status = address.Status,
                          .AddrType = detail.AddressType,
                          .AgentList = detail.AgentList,
                          .DataType = detail.DataType.value_or("")};
  // The status code printed is that of the create call, not of the verification or the read; it is
  // 0 when that reply had none.
  cli::PrintSucResp(ctx, body, created.StatusCode.value_or(0));
}

}  // namespace
}  // namespace create_address

// A const at namespace scope is private to its file by default; extern makes the entry visible to
// the registry.
extern const CommandSpec kCreateAddress{"create-address", "create address", ArgRule::ExactlyOne,
                                        Bind<create_address::Options, create_address::Define,
                                             create_address::Resolve, create_address::Run>};

}  // namespace xfr::commands
