// delete-tunnel: deletes a tunnel after confirmation.
#include "commands/command.h"

namespace xfr::commands {
namespace delete_tunnel {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string TunnelId;
  std::optional<bool> Force;
};

void Define(Command& cmd, Options& o) {
  cli::RegisterBoolVarPlus(cmd, "force", o.Force, "do not ask for confirmation");
}

// The id is taken as typed, with no lookup beforehand, so an unknown tunnel shows up only when
// DeleteTunnel is called.
void Resolve(Options& o, const Args& args, RunContext&) { o.TunnelId = args.at(0); }

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  // Force decides only whether to ask; it is not passed to DeleteTunnel. When the question is
  // asked, ConfirmOrFail has to throw to prevent the deletion, since its return leads directly to
  // the call below.
  if (!cli::IsEnabled(o.Force)) {
    ConfirmOrFail(ctx, "please confirm if you want to delete tunnel: (y/n) ",
                  "cancel the delete tunnel operation ", "please input y or n ");
  }
  auto resp = CallService("DeleteTunnelErr",
                          [&] { return client.DeleteTunnel(o.Base->Userid, o.TunnelId); });
  cli::PrintSucResp(ctx, cli::EmptyBody(), resp.StatusCode.value_or(0));
}

}  // namespace
}  // namespace delete_tunnel

// Resolve depends on ExactlyOne here, as it indexes the first argument without checking the count
// itself.
extern const CommandSpec kDeleteTunnel{"delete-tunnel", "delete tunnel", ArgRule::ExactlyOne,
                                       Bind<delete_tunnel::Options, delete_tunnel::Define,
                                            delete_tunnel::Resolve, delete_tunnel::Run>};

}  // namespace xfr::commands
