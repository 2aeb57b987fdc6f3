// verify-address: asks the service to check an address and prints the outcome.
#include "commands/command.h"

namespace xfr::commands {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string AddressName;
};

void Resolve(Options& o, const Args& args, RunContext&) { o.AddressName = args.at(0); }

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  auto resp = CallService("VerifyAddressErr",
                          [&] { return client.VerifyAddress(o.Base->Userid, o.AddressName); });
  cli::PrintSucResp(ctx, resp.Body ? resp.Body->VerifyAddressResponse : std::nullopt,
                    resp.StatusCode.value_or(0));
}

}  // namespace

extern const CommandSpec kVerifyAddress{"verify-address", "verify address", ArgRule::ExactlyOne,
                                        Bind<Options, NoFlags<Options>, Resolve, Run>};

}  // namespace xfr::commands
