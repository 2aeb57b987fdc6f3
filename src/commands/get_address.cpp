// get-address: prints one address as the service holds it.
#include "commands/command.h"

namespace xfr::commands {
namespace get_address {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string AddressName;
};

// The name comes from the sole positional argument, so index 0 relies on the ArgRule::ExactlyOne
// that kGetAddress declares.
void Resolve(Options& o, const Args& args, RunContext&) { o.AddressName = args.at(0); }

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  auto resp = CallService("GetAddressErr",
                          [&] { return client.GetAddress(o.Base->Userid, o.AddressName); });
  // An answer without a body goes to the printer as nullopt instead of being dereferenced, and a
  // missing status code is passed on as 0.
  cli::PrintSucResp(ctx, resp.Body ? resp.Body->ImportAddress : std::nullopt,
                    resp.StatusCode.value_or(0));
}

}  // namespace
}  // namespace get_address

extern const CommandSpec kGetAddress{"get-address", "get address", ArgRule::ExactlyOne,
                                     Bind<get_address::Options, NoFlags<get_address::Options>,
                                          get_address::Resolve, get_address::Run>};

}  // namespace xfr::commands
