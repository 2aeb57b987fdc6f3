#pragma once
// get-job-status: one compact record of a job's state and progress.
#include <memory>

#include "commands/command.h"

namespace xfr::commands {

std::unique_ptr<Command> GetJobStatusCmd(std::shared_ptr<cli::GetJobStatusOptions> o);
void RunGetJobStatus(cli::GetJobStatusOptions& o, RunContext& ctx);

}  // namespace xfr::commands
