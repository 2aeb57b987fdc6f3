// list-job: one page or every page of jobs, filtered, as a table or JSON.
#include "commands/listing.h"

namespace xfr::commands {
namespace list_job {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  service::ListJobRequest Config;
  bool All = false;  // every page: set when neither count, marker nor parent is given
  std::optional<bool> Detail;
  std::optional<bool> Json;
  std::optional<bool> Text;
  std::optional<std::string> NameFilter;
  std::optional<std::string> CreateTimeFilter;
  std::optional<std::string> Status;
};

void Define(Command& cmd, Options& o) {
  DefinePageFlags(cmd, o);
  cli::RegisterStringVarPlus(cmd, "parent-name", o.Config.ParentName,
                             "list the child jobs of this job");
  cli::RegisterStringVarPlus(cmd, "status", o.Status, "keep jobs in this status");
  cli::RegisterStringVarPlus(cmd, "name-filter", o.NameFilter, kNameFilterHelp);
  cli::RegisterStringVarPlus(cmd, "createtime-filter", o.CreateTimeFilter, kCreateTimeFilterHelp);
}

void Resolve(Options& o, const Args&, RunContext&) {
  service::ListJobRequest file;
  ResolvePage(o, file);
  cli::CheckoutStringVar(o.Config.ParentName, file.ParentName);
  DropUnset(o.NameFilter);
  DropUnset(o.CreateTimeFilter);
  DropUnset(o.Status);
  o.All = !o.Config.Count && !o.Config.Marker && !o.Config.ParentName;
}

struct JobFamily
    : ListFamily<service::ops::ListJob, service::ListJobResponse, cli::ListJobLiteResp,
                 &service::ListJobResponseBody::ImportJobList, &service::ListJobResp::ImportJob> {
  // Every page of the full listing asks for all jobs, the retry jobs that
  // otherwise show only under their parent among them.
  static void MarkAllPages(service::ListJobRequest& r) { r.All = true; }
};

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  RunListing<JobFamily>(
      ctx, ChoiceOf(o, {o.Status, o.NameFilter, o.CreateTimeFilter}), o.Config,
      [&](const auto& request) { return client.ListJobAnswer(o.Base->Userid, request); });
}

}  // namespace
}  // namespace list_job

extern const CommandSpec kListJob{
    "list-job", "list job", ArgRule::None,
    Bind<list_job::Options, list_job::Define, list_job::Resolve, list_job::Run>};

}  // namespace xfr::commands
