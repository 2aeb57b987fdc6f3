// update-tunnel: gives a tunnel new tags and limits.
#include "commands/tunnel_info.h"

namespace xfr::commands {
namespace update_tunnel {
namespace {

// Carries one Options object through the command: flags fill Config, Resolve takes the tunnel id
// from the positional argument and completes Config using the base options' ConfigPath, and Run
// sends the result as ImportTunnel.
struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string TunnelId;
  // TunnelQos is set explicitly here, so flags and ResolveTunnelInfo start from a TunnelQos{}
  // value.
  service::UpdateTunnelInfo Config{.TunnelQos = service::TunnelQos{}};
};

void Define(Command& cmd, Options& o) { DefineTunnelInfoFlags(cmd, o.Config); }

void Resolve(Options& o, const Args& args, RunContext&) {
  o.TunnelId = args.at(0);
  ResolveTunnelInfo(o.Config, o.Base->ConfigPath);
}

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  service::UpdateTunnelRequest request{.ImportTunnel = o.Config};
  auto resp = CallService("UpdateTunnelErr",
                          [&] { return client.UpdateTunnel(o.Base->Userid, o.TunnelId, request); });
  // The reply's body is not shown: success prints an empty one, with status 0 if the reply carries
  // none.
  cli::PrintSucResp(ctx, cli::EmptyBody(), resp.StatusCode.value_or(0));
}

}  // namespace
}  // namespace update_tunnel

extern const CommandSpec kUpdateTunnel{"update-tunnel", "update tunnel", ArgRule::ExactlyOne,
                                       Bind<update_tunnel::Options, update_tunnel::Define,
                                            update_tunnel::Resolve, update_tunnel::Run>};

}  // namespace xfr::commands
