// list-tunnel: one page or every page of tunnels, as a table or JSON.
#include "commands/listing.h"

namespace xfr::commands {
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

void Run(Options&, RunContext&) { NotImplemented("list-tunnel"); }

}  // namespace

extern const CommandSpec kListTunnel{"list-tunnel", "list tunnel", ArgRule::None,
                                     Bind<Options, Define, Resolve, Run>};

}  // namespace xfr::commands
