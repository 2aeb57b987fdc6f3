// get-tunnel: prints one tunnel as the service holds it.
#include "commands/command.h"

namespace xfr::commands {
namespace get_tunnel {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string TunnelId;
};

// The id is stored as given, with no check of its form here; index 0 relies on ArgRule::ExactlyOne
// in kGetTunnel.
void Resolve(Options& o, const Args& args, RunContext&) { o.TunnelId = args.at(0); }

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  auto resp =
      CallService("GetTunnelErr", [&] { return client.GetTunnel(o.Base->Userid, o.TunnelId); });
  // A missing body becomes nullopt and a missing status code 0, so neither optional is
  // dereferenced while empty.
  cli::PrintSucResp(ctx, resp.Body ? resp.Body->ImportTunnel : std::nullopt,
                    resp.StatusCode.value_or(0));
}

}  // namespace
}  // namespace get_tunnel

extern const CommandSpec kGetTunnel{
    "get-tunnel", "get tunnel", ArgRule::ExactlyOne,
    Bind<get_tunnel::Options, NoFlags<get_tunnel::Options>, get_tunnel::Resolve, get_tunnel::Run>};

}  // namespace xfr::commands
