// get-report: reads the report of one run of a job.
#include "commands/command.h"

namespace xfr::commands {
namespace get_report {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  service::GetReportRequest Config;
  std::string JobName;
};

void Define(Command& cmd, Options& o) {
  cli::RegisterInt32VarPlus(cmd, "runtime-id", o.Config.RuntimeId, "run id of the job");
}

void Resolve(Options& o, const Args& args, RunContext&) {
  o.JobName = args.at(0);
  service::GetReportRequest file;
  cli::LoadConfig(o.Base->ConfigPath, file);
  cli::CheckoutInt32Var(o.Config.RuntimeId, file.RuntimeId);
  if (!o.Config.RuntimeId) throw cli::ErrorfPlus("--runtime-id is required", "FlagRequired");
}

// Takes two calls, in this order: the report request carries no job name, only the run id and the
// job's version, so the job is looked up first to learn that version.
void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  const std::string& user = o.Base->Userid;
  auto job = CallService("GetJobErr", [&] { return client.GetJob(user, o.JobName, {}); });
  // Replaces whatever Version held before. If the answer has no body, no job or no version, the
  // field becomes nullopt and the report is still requested, leaving the service to decide what to
  // answer.
  o.Config.Version = job.Body && job.Body->ImportJob ? job.Body->ImportJob->Version : std::nullopt;
  auto resp = CallService("GetReportErr", [&] { return client.GetReport(user, o.Config); });
  cli::PrintSucResp(ctx, resp.Body ? resp.Body->GetReportResponse : std::nullopt,
                    resp.StatusCode.value_or(0));
}

}  // namespace
}  // namespace get_report

extern const CommandSpec kGetReport{
    "get-report", "get report", ArgRule::ExactlyOne,
    Bind<get_report::Options, get_report::Define, get_report::Resolve, get_report::Run>};

}  // namespace xfr::commands
