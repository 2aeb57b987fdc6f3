// get-job: prints a job's definition.
#include "commands/command.h"

namespace xfr::commands {
namespace get_job {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string JobName;
  service::GetJobRequest Config;
  // Kept apart from Config because the request carries text, not a boolean; Resolve translates one
  // into the other.
  std::optional<bool> ByVersion;
};

void Define(Command& cmd, Options& o) {
  cli::RegisterBoolVarPlus(cmd, "by-version", o.ByVersion, "look the job up by its version");
}

void Resolve(Options& o, const Args& args, RunContext&) {
  o.JobName = args.at(0);
  // The request field is set to this fixed word only when the flag is enabled; otherwise it keeps
  // its initial state, so a plain get-job sends no by-version choice of its own.
  if (cli::IsEnabled(o.ByVersion)) o.Config.ByVersion = "byVersion";
}

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  auto resp =
      CallService("GetJobErr", [&] { return client.GetJob(o.Base->Userid, o.JobName, o.Config); });
  cli::PrintSucResp(ctx, resp.Body ? resp.Body->ImportJob : std::nullopt,
                    resp.StatusCode.value_or(0));
}

}  // namespace
}  // namespace get_job

extern const CommandSpec kGetJob{
    "get-job", "get job", ArgRule::ExactlyOne,
    Bind<get_job::Options, get_job::Define, get_job::Resolve, get_job::Run>};

}  // namespace xfr::commands
