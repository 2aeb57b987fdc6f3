// get-job-status: one compact record of a job's state and progress.
#include "commands/command.h"
#include "commands/job_summary.h"

namespace xfr::commands {
namespace get_job_status {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string JobName;
};

void Resolve(Options& o, const Args& args, RunContext&) { o.JobName = args.at(0); }

void Run(Options& o, RunContext& ctx) {
  JobLook look =
      LookAtJob(ctx.Client(), o.Base->Userid, o.JobName, LookRules{.RunOfWordlessState = true});
  // A state without a word prints nothing: there is nothing to summarise. Its
  // latest run was still read, as for every state that needs run data, so a
  // job without runs or an unreadable history fails alike whatever its state.
  if (look.Summary) cli::PrintSucResp(ctx, *look.Summary, look.StatusCode);
}

}  // namespace
}  // namespace get_job_status

extern const CommandSpec kGetJobStatus{
    "get-job-status", "get job status", ArgRule::ExactlyOne,
    Bind<get_job_status::Options, NoFlags<get_job_status::Options>, get_job_status::Resolve,
         get_job_status::Run>};

}  // namespace xfr::commands
