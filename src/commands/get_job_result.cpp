// get-job-result: the result counters of one run of a job.
#include "commands/command.h"

namespace xfr::commands {
namespace get_job_result {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string JobName;
  service::GetJobResultRequest Config;
};

void Define(Command& cmd, Options& o) {
  cli::RegisterInt32VarPlus(cmd, "runtime-id", o.Config.RuntimeId, "run id of the job");
}

// The flag is already bound into o.Config when this runs, so the config file is read into a record
// of its own and then merged, rather than loaded over the flag's value.
void Resolve(Options& o, const Args& args, RunContext&) {
  o.JobName = args.at(0);
  service::GetJobResultRequest file;
  cli::LoadConfig(o.Base->ConfigPath, file);
  cli::CheckoutInt32Var(o.Config.RuntimeId, file.RuntimeId);
  // Has to follow the merge, so that a run id given only in the config file is accepted. The test
  // is for presence, not value: an id of 0 passes.
  if (!o.Config.RuntimeId) throw cli::ErrorfPlus("--runtime-id is required", "FlagRequired");
}

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  auto resp = CallService("GetJobResultErr",
                          [&] { return client.GetJobResult(o.Base->Userid, o.JobName, o.Config); });
  cli::PrintSucResp(ctx, resp.Body ? resp.Body->ImportJobResult : std::nullopt,
                    resp.StatusCode.value_or(0));
}

}  // namespace
}  // namespace get_job_result

extern const CommandSpec kGetJobResult{"get-job-result", "get job result", ArgRule::ExactlyOne,
                                       Bind<get_job_result::Options, get_job_result::Define,
                                            get_job_result::Resolve, get_job_result::Run>};

}  // namespace xfr::commands
