// get-tunnel: prints one tunnel as the service holds it.
#include "commands/command.h"

namespace xfr::commands {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string TunnelId;
};

void Resolve(Options& o, const Args& args, RunContext&) { o.TunnelId = args.at(0); }

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  auto resp =
      CallService("GetTunnelErr", [&] { return client.GetTunnel(o.Base->Userid, o.TunnelId); });
  cli::PrintSucResp(ctx, resp.Body ? resp.Body->ImportTunnel : std::nullopt,
                    resp.StatusCode.value_or(0));
}

}  // namespace

extern const CommandSpec kGetTunnel{"get-tunnel", "get tunnel", ArgRule::ExactlyOne,
                                    Bind<Options, NoFlags<Options>, Resolve, Run>};

}  // namespace xfr::commands
