// retry-job: retries the failed objects of a job's last run as a new child job.
#include "commands/command.h"

namespace xfr::commands {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string JobName;
  std::string SrcAddrName;
  std::optional<int32_t> RuntimeId;
  std::optional<bool> SearchParent;
  std::optional<std::string> AccessKeySecret;
  std::optional<bool> AutoTruncateName;
};

void Define(Command& cmd, Options& o) {
  cli::RegisterBoolVarPlus(cmd, "recursive-search-closest-parent", o.SearchParent,
                           "retry the last job of the retry chain");
  cli::RegisterStringVarPlus(cmd, "access-secret", o.AccessKeySecret,
                             "access key secret of the retry's source address");
  cli::RegisterBoolVarPlus(cmd, "auto-truncate-name", o.AutoTruncateName,
                           "shorten long names so generated names fit 63 bytes");
}

void Resolve(Options& o, const Args& args, RunContext&) {
  o.JobName = args.at(0);
  NotImplemented("retry-job");
}

void Run(Options&, RunContext&) { NotImplemented("retry-job"); }

}  // namespace

extern const CommandSpec kRetryJob{"retry-job", "retry job", ArgRule::ExactlyOne,
                                   Bind<Options, Define, Resolve, Run>};

}  // namespace xfr::commands
