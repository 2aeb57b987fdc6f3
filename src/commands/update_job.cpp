// start-job, pause-job, close-job and update-qos: one update of a job, its
// state or its speed limits.
#include "commands/command.h"

namespace xfr::commands {
namespace update_job {
namespace {

// One options type for all four commands; Resolve uses OpType to choose which settings are
// allowed.
struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string JobName;
  // ImportQos holds a value from the start because Define and Resolve dereference it without a
  // test.
  service::UpdateJobInfo Config{.ImportQos = service::ImportQos{}};
  std::string OpType;  // the command it was built for
};

void Define(Command& cmd, Options& o) {
  cli::RegisterStringVarPlus(cmd, "status", o.Config.Status,
                             "refused: the command sets the state itself");
  cli::RegisterInt64VarPlus(cmd, "max-bandwidth", o.Config.ImportQos->MaxBandWidth,
                            "bandwidth limit of the job");
  cli::RegisterInt64VarPlus(cmd, "max-qps", o.Config.ImportQos->MaxImportTaskQps,
                            "requests per second allowed to the job");
}

void Resolve(Options& o, const Args& args, RunContext&) {
  o.JobName = args.at(0);
  service::UpdateJobInfo file{.ImportQos = service::ImportQos{}};
  cli::LoadConfig(o.Base->ConfigPath, file);
  // Stands in with unset limits if the load leaves ImportQos empty.
  const auto f_qos = file.ImportQos.value_or(service::ImportQos{});
  auto& qos = *o.Config.ImportQos;
  cli::CheckoutStringVar(o.Config.Status, file.Status);
  cli::CheckoutInt64Var(qos.MaxBandWidth, f_qos.MaxBandWidth);
  cli::CheckoutInt64Var(qos.MaxImportTaskQps, f_qos.MaxImportTaskQps);

  // Computed after the merge, so values from the config file count like flags: with max-bandwidth
  // only in the file, pause-job is still refused.
  const bool any = o.Config.Status || qos.MaxBandWidth || qos.MaxImportTaskQps;
  // Shared by the three state commands: rejects any setting the user supplied, then stores the
  // command's own status. The check comes first and uses the value already held in any, so the
  // status set here cannot trigger it.
  auto state = [&](const char* needless, const char* status) {
    if (any) throw cli::ErrorfPlus(needless, "InvalidArgument");
    o.Config.Status = status;
  };
  if (o.OpType == "start-job") {
    state("--max-bandwidth、--max-qps 、--status is needless", "IMPORT_JOB_LAUNCHING");
  } else if (o.OpType == "pause-job") {
    state("--max-bandwidth 、--max-qps 、--status is needless", "IMPORT_JOB_SUSPEND");
  } else if (o.OpType == "close-job") {
    state("--max-bandwidth 、--max-qps 、--status is needless", "IMPORT_JOB_CLOSING");
  } else if (o.Config.Status) {  // update-qos
    // Reached by every other OpType. Only a status is refused; the limits stay as merged and may
    // be unset.
    throw cli::ErrorfPlus("--status is needless", "InvalidArgument");
  }
}

// Sends the merged Config as a single update. What differs between the four commands was settled
// in Resolve, so there is no branching here. The output has an empty body and the response's
// status code, or 0 if it carries none.
void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  service::UpdateJobRequest request{.ImportJob = o.Config};
  auto resp = CallService("UpdateJobErr",
                          [&] { return client.UpdateJob(o.Base->Userid, o.JobName, request); });
  cli::PrintSucResp(ctx, cli::EmptyBody(), resp.StatusCode.value_or(0));
}

// A single binding serves all four specs below, which differ only in name and help text.
constexpr auto kBuild = Bind<Options, Define, Resolve, Run>;

}  // namespace
}  // namespace update_job

// Without extern, these constants would be local to this source file and could not be linked from
// another.
extern const CommandSpec kStartJob{"start-job", "start job", ArgRule::ExactlyOne,
                                   update_job::kBuild};
extern const CommandSpec kPauseJob{"pause-job", "pause job", ArgRule::ExactlyOne,
                                   update_job::kBuild};
extern const CommandSpec kCloseJob{"close-job", "close job", ArgRule::ExactlyOne,
                                   update_job::kBuild};
extern const CommandSpec kUpdateQos{"update-qos", "update qos", ArgRule::ExactlyOne,
                                    update_job::kBuild};

}  // namespace xfr::commands
