/*
 * Defines the commands that list addresses, agents, jobs and tunnels. For each, a factory hands
 * MakeCommand the shared options with a check function and a run function, while a separate
 * function ties the flags to fields of those options. The check functions take one path:
 * CheckoutPage settles marker, count and output switches, DropUnset handles the filters where
 * there are some, and All is decided last. That order matters, because a marker or count from the
 * configuration file also rules out listing everything.
 */
#include "commands/list.h"

namespace xfr::commands {
namespace {

// Fits an options struct that has Config.Marker, Config.Count, Detail, Json and Text under exactly
// these names; filters are registered by each command after this call.
template <class Options>
void RegisterPageFlags(Command& cmd, Options& o) {
  cli::RegisterStringVarPlus(cmd, "marker", o.Config.Marker);
  cli::RegisterInt32VarPlus(cmd, "count", o.Config.Count);
  cli::RegisterBoolVarPlus(cmd, "detail", o.Detail);
  cli::RegisterBoolVarPlus(cmd, "json", o.Json);
  cli::RegisterBoolVarPlus(cmd, "text", o.Text);
}

// Marker and count from the flags or the file; the output switches and
// filters from the command line only (an unset filter becomes absent).
template <class Options, class Request>
void CheckoutPage(Options& o, Request& file) {
  // The file has to be read before the two merges below, which take its marker and count.
  cli::LoadConfig(o.Base->ConfigPath, file);
  cli::CheckoutStringVar(o.Config.Marker, file.Marker);
  cli::CheckoutInt32Var(o.Config.Count, file.Count);
  if (cli::IsEnabled(o.Json) && cli::IsEnabled(o.Text))
    throw cli::ErrorfPlus("--json and --text cannot be exists at the same time", "InvalidArgument");
}

// Offers no value to fall back on, where CheckoutPage offers the file's, so a configuration file
// cannot bring in a filter.
void DropUnset(std::optional<std::string>& filter) { cli::CheckoutStringVar(filter, std::nullopt); }

}  // namespace

// ---- list-address -------------------------------------------------------------

std::unique_ptr<Command> ListAddressCmd(std::shared_ptr<cli::ListAddressOptions> o) {
  // The factory registers no flags itself: its caller has to pass the same options object to
  // RegisterListAddressFlags, or the parsed values do not reach the check.
  return MakeCommand<cli::ListAddressOptions>("list-address", "list address", ArgRule::None,
                                              std::move(o), CheckoutListAddressOptions,
                                              RunListAddress);
}

void RegisterListAddressFlags(Command& cmd, cli::ListAddressOptions& o) {
  RegisterPageFlags(cmd, o);
  cli::RegisterStringVarPlus(cmd, "name-filter", o.NameFilter);
  cli::RegisterStringVarPlus(cmd, "createtime-filter", o.CreateTimeFilter);
  cli::RegisterStringVarPlus(cmd, "status", o.Status);
}

void CheckoutListAddressOptions(cli::ListAddressOptions& o, const Args&, RunContext&) {
  service::ListAddressRequest file;
  CheckoutPage(o, file);
  DropUnset(o.NameFilter);
  DropUnset(o.CreateTimeFilter);
  DropUnset(o.Status);
  // Can only raise All: with a count of 20 the condition is false and All keeps whatever value it
  // had.
  if (!o.Config.Count && !o.Config.Marker) o.All = true;
}

void RunListAddress(cli::ListAddressOptions&, RunContext&) { NotImplemented("list-address"); }

// ---- list-agent ---------------------------------------------------------------------

std::unique_ptr<Command> ListAgentCmd(std::shared_ptr<cli::ListAgentOptions> o) {
  return MakeCommand<cli::ListAgentOptions>("list-agent", "list agent", ArgRule::None,
                                            std::move(o), CheckoutListAgentOptions, RunListAgent);
}

void RegisterListAgentFlags(Command& cmd, cli::ListAgentOptions& o) {
  RegisterPageFlags(cmd, o);
  cli::RegisterStringVarPlus(cmd, "name-filter", o.NameFilter);
  cli::RegisterStringVarPlus(cmd, "createtime-filter", o.CreateTimeFilter);
}

void CheckoutListAgentOptions(cli::ListAgentOptions& o, const Args&, RunContext&) {
  service::ListAgentRequest file;
  CheckoutPage(o, file);
  DropUnset(o.NameFilter);
  DropUnset(o.CreateTimeFilter);
  // Assigned either way, unlike in list-address, so an earlier value of All is lost: a count of 20
  // gives false, neither count nor marker gives true.
  o.All = !o.Config.Count && !o.Config.Marker;
}

void RunListAgent(cli::ListAgentOptions&, RunContext&) { NotImplemented("list-agent"); }

// ---- list-job -------------------------------------------------------------------------

std::unique_ptr<Command> ListJobCmd(std::shared_ptr<cli::ListJobOptions> o) {
  return MakeCommand<cli::ListJobOptions>("list-job", "list job", ArgRule::None, std::move(o),
                                          CheckoutListJobOptions, RunListJob);
}

void RegisterListJobFlags(Command& cmd, cli::ListJobOptions& o) {
  RegisterPageFlags(cmd, o);
  // The parent name goes into Config, the request itself, while the status and the filters stay
  // beside it in the options.
  cli::RegisterStringVarPlus(cmd, "parent-name", o.Config.ParentName);
  cli::RegisterStringVarPlus(cmd, "status", o.Status);
  cli::RegisterStringVarPlus(cmd, "name-filter", o.NameFilter);
  cli::RegisterStringVarPlus(cmd, "createtime-filter", o.CreateTimeFilter);
}

void CheckoutListJobOptions(cli::ListJobOptions& o, const Args&, RunContext&) {
  service::ListJobRequest file;
  CheckoutPage(o, file);
  // Has to come before All is decided, since a parent name may come from the file as well as from
  // the flag.
  cli::CheckoutStringVar(o.Config.ParentName, file.ParentName);
  DropUnset(o.NameFilter);
  DropUnset(o.CreateTimeFilter);
  DropUnset(o.Status);
  // Naming a parent, say job-1, leaves All as it was even without count or marker. The filters
  // have no say in this.
  if (!o.Config.Count && !o.Config.Marker && !o.Config.ParentName) o.All = true;
}

void RunListJob(cli::ListJobOptions&, RunContext&) { NotImplemented("list-job"); }

// ---- list-tunnel ------------------------------------------------------------------------

std::unique_ptr<Command> ListTunnelCmd(std::shared_ptr<cli::ListTunnelOptions> o) {
  return MakeCommand<cli::ListTunnelOptions>("list-tunnel", "list tunnel", ArgRule::None,
                                             std::move(o), CheckoutListTunnelOptions,
                                             RunListTunnel);
}

void RegisterListTunnelFlags(Command& cmd, cli::ListTunnelOptions& o) { RegisterPageFlags(cmd, o); }

void CheckoutListTunnelOptions(cli::ListTunnelOptions& o, const Args&, RunContext&) {
  service::ListTunnelRequest file;
  CheckoutPage(o, file);
  if (!o.Config.Count && !o.Config.Marker) o.All = true;
}

void RunListTunnel(cli::ListTunnelOptions&, RunContext&) { NotImplemented("list-tunnel"); }

}  // namespace xfr::commands
