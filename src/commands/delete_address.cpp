// delete-address: deletes an address after confirmation.
#include "commands/command.h"

namespace xfr::commands {
namespace delete_address {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string AddressName;
  std::optional<bool> Force;
};

void Define(Command& cmd, Options& o) {
  cli::RegisterBoolVarPlus(cmd, "force", o.Force, "do not ask for confirmation");
}

// Only the positional argument is read. No parameter file is loaded here, so Force can come from
// the command line alone.
void Resolve(Options& o, const Args& args, RunContext&) { o.AddressName = args.at(0); }

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  // Without --force the question comes first. Nothing returned by ConfirmOrFail is looked at, so a
  // refusal can keep the delete request from going out only by throwing out of Run.
  if (!cli::IsEnabled(o.Force)) {
    ConfirmOrFail(ctx, "please confirm if you want to delete address: (y/n) ",
                  "cancel the delete address operation ", "please input y or n");
  }
  auto resp = CallService("DeleteAddressErr",
                          [&] { return client.DeleteAddress(o.Base->Userid, o.AddressName); });
  // An answer that carries no status code is reported with 0.
  cli::PrintSucResp(ctx, cli::EmptyBody(), resp.StatusCode.value_or(0));
}

}  // namespace
}  // namespace delete_address

extern const CommandSpec kDeleteAddress{"delete-address", "delete address", ArgRule::ExactlyOne,
                                        Bind<delete_address::Options, delete_address::Define,
                                             delete_address::Resolve, delete_address::Run>};

}  // namespace xfr::commands
