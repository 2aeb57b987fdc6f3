// create-report: asks the service to build the report of one run of a job.
#include "commands/command.h"

namespace xfr::commands {
namespace create_report {
namespace {

// Config is the very record the request carries: Define binds the flags to it, Resolve completes
// it, and Run adds Version just before sending.
struct Options {
  cli::BaseOptions* Base = nullptr;
  service::CreateReportInfo Config;
};

void Define(Command& cmd, Options& o) {
  cli::RegisterInt32VarPlus(cmd, "runtime-id", o.Config.RuntimeId, "run id of the job");
  cli::RegisterStringVarPlus(cmd, "job-name", o.Config.JobName, "job name");
}

void Resolve(Options& o, const Args& args, RunContext&) {
  // The positional name always replaces --job-name.
  o.Config.JobName = args.at(0);
  service::CreateReportInfo file;
  cli::LoadConfig(o.Base->ConfigPath, file);
  cli::CheckoutStringVar(o.Config.JobName, file.JobName);
  cli::CheckoutInt32Var(o.Config.RuntimeId, file.RuntimeId);
  // The check follows the merge with the parameter file, so a RuntimeId given only there is
  // enough. It tests presence, not the value.
  if (!o.Config.RuntimeId) throw cli::ErrorfPlus("--runtime-id is required", "FlagRequired");
}

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  const std::string& user = o.Base->Userid;
  auto job = CallService("GetJobErr", [&] { return client.GetJob(user, o.Config.JobName, {}); });
  // Version comes from the job as the service returns it, replacing whatever Config held. An
  // answer without a body or without ImportJob leaves it nullopt, and the report is still
  // requested.
  o.Config.Version = job.Body && job.Body->ImportJob ? job.Body->ImportJob->Version : std::nullopt;
  // The request takes a copy of Config, so Version has to be set before this line.
  service::CreateReportRequest request{.CreateReport = o.Config};
  auto resp = CallService("CreateReportErr", [&] { return client.CreateReport(user, request); });
  cli::PrintSucResp(ctx, cli::EmptyBody(), resp.StatusCode.value_or(0));
}

}  // namespace
}  // namespace create_report

extern const CommandSpec kCreateReport{"create-report", "create report", ArgRule::ExactlyOne,
                                       Bind<create_report::Options, create_report::Define,
                                            create_report::Resolve, create_report::Run>};

}  // namespace xfr::commands
