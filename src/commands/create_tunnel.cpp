// create-tunnel: creates a tunnel and prints its id and creation time.
#include "commands/tunnel_info.h"

namespace xfr::commands {
namespace create_tunnel {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  // The request always carries a TunnelQos, empty when no limit is set.
  service::CreateTunnelInfo Config{.TunnelQos = service::TunnelQos{}};
};

void Define(Command& cmd, Options& o) { DefineTunnelInfoFlags(cmd, o.Config); }

void Resolve(Options& o, const Args&, RunContext&) {
  ResolveTunnelInfo(o.Config, o.Base->ConfigPath);
}

struct CreateTunnelRespBody {
  std::optional<std::string> CreateTime, TunnelId;
  static constexpr auto Fields() {
    using R = CreateTunnelRespBody;
    return ::xfr::codec::FieldList{XFR_FIELD(R, CreateTime).NullWhenAbsent(),
                      XFR_FIELD(R, TunnelId).NullWhenAbsent()};
  }
};

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  const std::string& user = o.Base->Userid;
  service::CreateTunnelRequest request{.ImportTunnel = o.Config};
  auto created = CallService("CreateTunnelErr", [&] { return client.CreateTunnel(user, request); });
  // Without the id the new tunnel cannot be looked up; it exists nonetheless.
  const auto id = NewTunnelId(created);
  if (!id) {
    throw cli::ErrorfPlus(
        "the service created the tunnel but its answer carries no x-qbk-import-tunnel-id header",
        "GetTunnelErr");
  }
  auto got = CallService("GetTunnelErr", [&] { return client.GetTunnel(user, *id); });
  const auto tunnel = got.Body ? got.Body->ImportTunnel.value_or(service::GetTunnelResp{})
                               : service::GetTunnelResp{};
  cli::PrintSucResp(ctx, CreateTunnelRespBody{tunnel.CreateTime, tunnel.TunnelId},
                    created.StatusCode.value_or(0));
}

}  // namespace
}  // namespace create_tunnel

extern const CommandSpec kCreateTunnel{"create-tunnel", "create tunnel", ArgRule::None,
                                       Bind<create_tunnel::Options, create_tunnel::Define,
                                            create_tunnel::Resolve, create_tunnel::Run>};

}  // namespace xfr::commands
