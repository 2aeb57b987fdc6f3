// list-job-history: one page of a job's run history, as the service sends it.
#include "commands/command.h"

namespace xfr::commands {
namespace list_job_history {
namespace {

// There is no All switch here: Run makes a single call, and going further means passing a new
// marker.
struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string JobName;
  service::ListJobHistoryRequest Config;
};

void Define(Command& cmd, Options& o) {
  cli::RegisterStringVarPlus(cmd, "marker", o.Config.Marker, "start listing after this marker");
  cli::RegisterInt32VarPlus(cmd, "count", o.Config.Count, "page size");
  cli::RegisterInt32VarPlus(cmd, "runtime-id", o.Config.RuntimeId, "list only this run");
}

void Resolve(Options& o, const Args& args, RunContext&) {
  // Relies on ArgRule::ExactlyOne in the command's spec for the argument to be there. The job name
  // comes from the command line alone; the file is not asked for it.
  o.JobName = args.at(0);
  service::ListJobHistoryRequest file;
  cli::LoadConfig(o.Base->ConfigPath, file);
  cli::CheckoutStringVar(o.Config.Marker, file.Marker);
  cli::CheckoutInt32Var(o.Config.Count, file.Count);
  cli::CheckoutInt32Var(o.Config.RuntimeId, file.RuntimeId);
}

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  // A failure of the call is reported under this code, the same one LookAtJob uses for its history
  // call.
  auto resp = CallService(
      "ListHistoryErr", [&] { return client.ListJobHistory(o.Base->Userid, o.JobName, o.Config); });
  // An answer without a body prints as an absent list, and one without a status code prints 0, so
  // neither optional is read while empty.
  cli::PrintSucResp(ctx, resp.Body ? resp.Body->JobHistoryList : std::nullopt,
                    resp.StatusCode.value_or(0));
}

}  // namespace
}  // namespace list_job_history

// Bind takes the functions as template arguments, so they can stay in the unnamed namespace and be
// reached through this object alone.
extern const CommandSpec kListJobHistory{"list-job-history", "list job history",
                                         ArgRule::ExactlyOne,
                                         Bind<list_job_history::Options, list_job_history::Define,
                                              list_job_history::Resolve, list_job_history::Run>};

}  // namespace xfr::commands
