// get-job-status: one compact record of a job's state and progress.
#include "commands/command.h"

namespace xfr::commands {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string JobName;
};

void Resolve(Options& o, const Args& args, RunContext&) { o.JobName = args.at(0); }

void Run(Options&, RunContext&) { NotImplemented("get-job-status"); }

}  // namespace

extern const CommandSpec kGetJobStatus{"get-job-status", "get job status", ArgRule::ExactlyOne,
                                       Bind<Options, NoFlags<Options>, Resolve, Run>};

}  // namespace xfr::commands
