// list-tunnel: one page or every page of tunnels, as a table or JSON.
#include "commands/listing.h"

namespace xfr::commands {
namespace list_tunnel {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  service::ListTunnelRequest Config;
  bool All = false;  // every page: set when neither count nor marker is given
  std::optional<bool> Detail;
  std::optional<bool> Text;
  std::optional<bool> Json;
};

void Define(Command& cmd, Options& o) { DefinePageFlags(cmd, o); }

void Resolve(Options& o, const Args&, RunContext&) {
  service::ListTunnelRequest file;
  ResolvePage(o, file);
  o.All = !o.Config.Count && !o.Config.Marker;
}

struct TunnelFamily
    : ListFamily<service::ops::ListTunnel, service::ListTunnelResponse, cli::ListTunnelLiteResp,
                 &service::ListTunnelResponseBody::ImportTunnelList,
                 &service::ListTunnelResp::ImportTunnel> {};

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  RunListing<TunnelFamily>(ctx, ChoiceOf(o, {}), o.Config, [&](const auto& request) {
    return client.ListTunnelAnswer(o.Base->Userid, request);
  });
}

}  // namespace
}  // namespace list_tunnel

extern const CommandSpec kListTunnel{
    "list-tunnel", "list tunnel", ArgRule::None,
    Bind<list_tunnel::Options, list_tunnel::Define, list_tunnel::Resolve, list_tunnel::Run>};

}  // namespace xfr::commands
