/*
 * Builds the two report commands and settles their options before they run. Each factory ties a
 * checkout and a run function to one shared options object; flags are registered on it by a
 * separate call. Checkout takes the job name from the positional argument, then fills in the
 * runtime id from the config file and refuses to go on without one.
 */
#include "commands/report.h"

namespace xfr::commands {

std::unique_ptr<Command> CreateReportCmd(std::shared_ptr<cli::CreateReportOptions> o) {
  return MakeCommand<cli::CreateReportOptions>("create-report", "create report",
                                               ArgRule::ExactlyOne, std::move(o),
                                               CheckoutCreateReportOptions, RunCreateReport);
}

void RegisterCreateReportFlags(Command& cmd, cli::CreateReportOptions& o) {
  cli::RegisterInt32VarPlus(cmd, "runtime-id", o.Config.RuntimeId);
  cli::RegisterStringVarPlus(cmd, "job-name", o.Config.JobName);
}

// The name is set before the file is loaded, so the file's JobName is merged into a value that is
// already there.
void CheckoutCreateReportOptions(cli::CreateReportOptions& o, const Args& args, RunContext&) {
  // The positional name always replaces --job-name.
  o.Config.JobName = args.at(0);
  service::CreateReportInfo file;
  cli::LoadConfig(o.Base->ConfigPath, file);
  cli::CheckoutStringVar(o.Config.JobName, file.JobName);
  cli::CheckoutInt32Var(o.Config.RuntimeId, file.RuntimeId);
  // Tested only after the merge, since the file may supply the id when the flag is absent.
  if (!o.Config.RuntimeId) throw cli::ErrorfPlus("--runtime-id is required", "FlagRequired");
}

void RunCreateReport(cli::CreateReportOptions&, RunContext&) { NotImplemented("create-report"); }

std::unique_ptr<Command> GetReportCmd(std::shared_ptr<cli::GetReportOptions> o) {
  return MakeCommand<cli::GetReportOptions>("get-report", "get report", ArgRule::ExactlyOne,
                                            std::move(o), CheckoutGetReportOptions, RunGetReport);
}

void RegisterGetReportFlags(Command& cmd, cli::GetReportOptions& o) {
  cli::RegisterInt32VarPlus(cmd, "runtime-id", o.Config.RuntimeId);
}

void CheckoutGetReportOptions(cli::GetReportOptions& o, const Args& args, RunContext&) {
  // ArgRule::ExactlyOne in the factory is what lets index 0 be read; the name stays outside
  // Config, so no file value is merged into it.
  o.JobName = args.at(0);
  service::GetReportRequest file;
  cli::LoadConfig(o.Base->ConfigPath, file);
  cli::CheckoutInt32Var(o.Config.RuntimeId, file.RuntimeId);
  if (!o.Config.RuntimeId) throw cli::ErrorfPlus("--runtime-id is required", "FlagRequired");
}

void RunGetReport(cli::GetReportOptions&, RunContext&) { NotImplemented("get-report"); }

}  // namespace xfr::commands
