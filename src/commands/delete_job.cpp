// delete-job: deletes a job after confirmation.
#include "commands/command.h"

namespace xfr::commands {
namespace delete_job {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string JobName;
  // Sent along with the delete call, while JobName is passed as a separate argument and is not
  // part of it.
  service::DeleteJobRequest Config;
  std::optional<bool> Force;
};

// The two flags are easy to mix up: --cascade-delete sets ForceDelete, which goes to the service,
// while --force sets Options::Force, which stays local and only skips the question.
void Define(Command& cmd, Options& o) {
  cli::RegisterBoolVarPlus(cmd, "cascade-delete", o.Config.ForceDelete,
                           "also delete the job's child jobs");
  cli::RegisterBoolVarPlus(cmd, "force", o.Force, "do not ask for confirmation");
}

void Resolve(Options& o, const Args& args, RunContext&) {
  o.JobName = args.at(0);
  service::DeleteJobRequest file;
  cli::LoadConfig(o.Base->ConfigPath, file);
  // ForceDelete is the one value taken from the parameter file. Force is not merged, so a file
  // cannot switch the confirmation off.
  cli::CheckoutBoolVar(o.Config.ForceDelete, file.ForceDelete);
}

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  if (!cli::IsEnabled(o.Force)) {
    ConfirmOrFail(ctx, "please confirm if you want to delete job: (y/n) ",
                  "cancel the delete job operation ", "please input y or n");
  }
  auto resp = CallService("DeleteJobErr",
                          [&] { return client.DeleteJob(o.Base->Userid, o.JobName, o.Config); });
  cli::PrintSucResp(ctx, cli::EmptyBody(), resp.StatusCode.value_or(0));
}

}  // namespace
}  // namespace delete_job

extern const CommandSpec kDeleteJob{
    "delete-job", "delete job", ArgRule::ExactlyOne,
    Bind<delete_job::Options, delete_job::Define, delete_job::Resolve, delete_job::Run>};

}  // namespace xfr::commands
