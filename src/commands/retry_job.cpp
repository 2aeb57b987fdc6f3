#include "commands/retry_job.h"

namespace xfr::commands {

std::unique_ptr<Command> RetryJobCmd(std::shared_ptr<cli::RetryJobOptions> o) {
  return MakeCommand<cli::RetryJobOptions>("retry-job", "retry job", ArgRule::ExactlyOne,
                                           std::move(o), CheckoutRetryJobOptions, RunRetryJob);
}

void RegisterRetryJobFlags(Command& cmd, cli::RetryJobOptions& o) {
  cli::RegisterBoolVarPlus(cmd, "recursive-search-closest-parent", o.SearchParent);
  cli::RegisterStringVarPlus(cmd, "access-secret", o.AccessKeySecret);
  cli::RegisterBoolVarPlus(cmd, "auto-truncate-name", o.AutoTruncateName);
}

void CheckoutRetryJobOptions(cli::RetryJobOptions& o, const Args& args, RunContext&) {
  o.JobName = args.at(0);
  NotImplemented("retry-job");
}

void RunRetryJob(cli::RetryJobOptions&, RunContext&) { NotImplemented("retry-job"); }

}  // namespace xfr::commands
