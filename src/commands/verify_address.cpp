// verify-address: asks the service to check an address and prints the outcome.
#include "commands/command.h"

namespace xfr::commands {
namespace verify_address {
namespace {

// Resolve stores the positional argument as the address name, and Run sends it with the base
// options' Userid. The command binds NoFlags, so that argument is its only input of its own.
struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string AddressName;
};

void Resolve(Options& o, const Args& args, RunContext&) { o.AddressName = args.at(0); }

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  auto resp = CallService("VerifyAddressErr",
                          [&] { return client.VerifyAddress(o.Base->Userid, o.AddressName); });
  // Without a body there is no outcome to read, so nullopt is passed on; a missing status code
  // becomes 0.
  cli::PrintSucResp(ctx, resp.Body ? resp.Body->VerifyAddressResponse : std::nullopt,
                    resp.StatusCode.value_or(0));
}

}  // namespace
}  // namespace verify_address

extern const CommandSpec kVerifyAddress{
    "verify-address", "verify address", ArgRule::ExactlyOne,
    Bind<verify_address::Options, NoFlags<verify_address::Options>, verify_address::Resolve,
         verify_address::Run>};

}  // namespace xfr::commands
