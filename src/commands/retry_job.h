#pragma once
// retry-job: retries the failed objects of a job's last run as a new child job.
#include <memory>

#include "commands/command.h"

namespace xfr::commands {

std::unique_ptr<Command> RetryJobCmd(std::shared_ptr<cli::RetryJobOptions> o);
void RegisterRetryJobFlags(Command& cmd, cli::RetryJobOptions& o);
// Pre-run: stores the name, then checks the root job's source address against
// --access-secret, which needs the service.
void CheckoutRetryJobOptions(cli::RetryJobOptions& o, const Args& args, RunContext& ctx);
void RunRetryJob(cli::RetryJobOptions& o, RunContext& ctx);

}  // namespace xfr::commands
