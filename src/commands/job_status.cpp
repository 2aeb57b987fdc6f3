/*
 * Builds the get-job-status command, whose options take only the job name from the command line.
 */
#include "commands/job_status.h"

namespace xfr::commands {
namespace {
// No config file is merged here; index 0 relies on the ArgRule::ExactlyOne passed by the builder.
void StoreJobName(cli::GetJobStatusOptions& o, const Args& args, RunContext&) {
  o.JobName = args.at(0);
}
}  // namespace

std::unique_ptr<Command> GetJobStatusCmd(std::shared_ptr<cli::GetJobStatusOptions> o) {
  return MakeCommand<cli::GetJobStatusOptions>("get-job-status", "get job status",
                                               ArgRule::ExactlyOne, std::move(o), StoreJobName,
                                               RunGetJobStatus);
}

void RunGetJobStatus(cli::GetJobStatusOptions&, RunContext&) { NotImplemented("get-job-status"); }

}  // namespace xfr::commands
