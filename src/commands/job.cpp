/*
 * Defines the job commands, each as a builder, a flag registration, a checkout step and a run step
 * that share one options record. Flags are registered against fields of that record, mostly inside
 * the request itself. Checkout then takes the job name from the first argument and, except for
 * get-job, loads the config file into a separate request and merges it field by field, so required
 * fields can be tested only after the merge. The run step works from the finished options.
 */
#include "commands/job.h"

#include "cli/client_factory.h"
#include "commands/service_call.h"

#include "cli/timeutil.h"

namespace xfr::commands {

using service::CreateJobInfo;

// RegisterCreateJobFlags and CheckoutCreateJobOptions dereference these nested records without
// testing them, so a Config they work on needs this same shape. Leaving out one of the emplace
// calls would make those dereferences undefined behaviour.
CreateJobInfo FreshCreateJobInfo() {
  CreateJobInfo info;
  info.Audit.emplace();
  info.ImportQos.emplace();
  info.ScheduleRule.emplace();
  // emplace returns a reference to the record now inside info, so the filters below are filled in
  // place and not in a copy.
  auto& rule = info.FilterRule.emplace();
  rule.FileTypeFilters.emplace();
  auto& keys = rule.KeyFilters.emplace();
  keys.Includes.emplace();
  keys.Excludes.emplace();
  auto& times = rule.LastModifiedFilters.emplace();
  times.Includes.emplace();
  times.Excludes.emplace();
  return info;
}

namespace {

// Reads a nested member of the file record, treating a record the file nulled
// out as empty.
template <class T>
T Or(const std::optional<T>& v) {
  // Returns a copy, so the result stays valid on its own and the caller may read its members
  // without testing the optional again.
  return v.value_or(T{});
}

// Settles one side, includes or excludes, of the key filter. A flag that is absent or equal to
// kUndefined leaves the list to the merge with the file; any other text replaces the list
// outright, and the file's patterns are then ignored. The text is split at commas, so "a,b" stands
// for two patterns, and a comma cannot be part of one.
void ApplyKeyFilter(const std::optional<std::string>& flag, service::KeyFilterItem& item,
                    const service::KeyFilterItem& file_item) {
  if (!flag || *flag == cli::kUndefined) {
    cli::AssignSliceIfNil(item.Regex, file_item.Regex);
    return;
  }
  item.Regex = cli::SplitPlus(*flag, ",");
}

// Follows the same flag-or-file choice as ApplyKeyFilter, but each comma-separated piece is a
// start and an end joined by ">". For example "A>B,C>D" appends two filters, A to B and C to D.
void ApplyTimeFilter(const std::optional<std::string>& flag, const char* flag_name,
                     service::LastModifyFilterItem& item,
                     const service::LastModifyFilterItem& file_item) {
  if (!flag || *flag == cli::kUndefined) {
    // Times from the file are taken over as they stand; only flag values go through the
    // Beijing-to-UTC conversion below.
    cli::AssignSliceIfNil(item.TimeFilter, file_item.TimeFilter);
    return;
  }
  for (const auto& range : cli::SplitPlus(*flag, ",")) {
    auto ends = cli::SplitPlus(range, ">");
    // Both ends are needed: "A" splits into one part and "A>B>C" into three, and either fails with
    // InvalidArgument, naming the flag. The check also keeps ends[0] and ends[1] within bounds.
    if (ends.size() != 2) throw cli::ErrorfPlus(flag_name, "InvalidArgument");
    service::TimeFilter f;
    f.StartTime = cli::ParseBeijingTimeToUTCISO(ends[0]);
    f.EndTime = cli::ParseBeijingTimeToUTCISO(ends[1]);
    // The list is created on the first range that parses and later ranges are appended to it, so a
    // bad first range leaves it untouched.
    if (!item.TimeFilter) item.TimeFilter.emplace();
    item.TimeFilter->push_back(std::move(f));
  }
}

}  // namespace

// ---- create-job ---------------------------------------------------------------

std::unique_ptr<Command> CreateJobCmd(std::shared_ptr<cli::CreateJobOptions> o) {
  return MakeCommand<cli::CreateJobOptions>("create-job", "create job", ArgRule::ExactlyOne,
                                            std::move(o), CheckoutCreateJobOptions, RunCreateJob);
}

void RegisterCreateJobFlags(Command& cmd, cli::CreateJobOptions& o) {
  auto& c = o.Config;
  // Dereferenced without a test, as are Audit, ScheduleRule, ImportQos and FileTypeFilters below,
  // so Config must already hold them, as one from FreshCreateJobInfo does.
  auto& rule = *c.FilterRule;
  cli::RegisterStringVarPlus(cmd, "src-address", c.SrcAddress);
  cli::RegisterStringVarPlus(cmd, "dest-address", c.DestAddress);
  cli::RegisterStringVarPlus(cmd, "transfer-mode", c.TransferMode);
  cli::RegisterStringVarPlus(cmd, "overwrite-mode", c.OverwriteMode);
  cli::RegisterStringVarPlus(cmd, "parent-version", c.ParentVersion);
  cli::RegisterStringVarPlus(cmd, "tags", c.Tags);
  cli::RegisterStringVarPlus(cmd, "target-storage-class", c.TargetStorageClass);
  cli::RegisterStringVarPlus(cmd, "log-mode", c.Audit->LogMode);
  cli::RegisterStringVarPlus(cmd, "start-cron-expression", c.ScheduleRule->StartCronExpression);
  cli::RegisterStringVarPlus(cmd, "suspend-cron-expression",
                             c.ScheduleRule->SuspendCronExpression);
  cli::RegisterInt64VarPlus(cmd, "max-schedule-count", c.ScheduleRule->MaxScheduleCount);
  cli::RegisterInt64VarPlus(cmd, "max-bandwidth", c.ImportQos->MaxBandWidth);
  cli::RegisterInt64VarPlus(cmd, "max-qps", c.ImportQos->MaxImportTaskQps);
  cli::RegisterBoolVarPlus(cmd, "appendable-to-normal", c.AppendableToNormal);
  cli::RegisterBoolVarPlus(cmd, "convert-symlink-target", c.ConvertSymlinkTarget);
  cli::RegisterBoolVarPlus(cmd, "create-report", c.CreateReport);
  cli::RegisterBoolVarPlus(cmd, "enable-multi-versioning", c.EnableMultiVersioning);
  cli::RegisterBoolVarPlus(cmd, "exclude-dir", rule.FileTypeFilters->ExcludeDir);
  cli::RegisterBoolVarPlus(cmd, "exclude-symlink", rule.FileTypeFilters->ExcludeSymlink);
  cli::RegisterBoolVarPlus(cmd, "with-storage-class", c.WithStorageClass);
  cli::RegisterBoolVarPlus(cmd, "with-last-modify-time", c.WithLastModifyTime, true);
  // These four are kept as raw text in the options, not in the request, because they still have to
  // be split and, for times, converted; checkout does that.
  cli::RegisterStringVarPlus(cmd, "key-filters-includes", o.KeyFiltersIncludes);
  cli::RegisterStringVarPlus(cmd, "key-filters-excludes", o.KeyFiltersExcludes);
  cli::RegisterStringVarPlus(cmd, "last-modified-filters-includes", o.LastModifiedFiltersIncludes);
  cli::RegisterStringVarPlus(cmd, "last-modified-filters-excludes", o.LastModifiedFiltersExcludes);
}

void CheckoutCreateJobOptions(cli::CreateJobOptions& o, const Args& args, RunContext&) {
  auto& c = o.Config;
  // The job name is taken from the command line alone; a name in the config file is not consulted.
  c.Name = args.at(0);
  // Starting from the full shape gives the file's values nested records to land in.
  CreateJobInfo file = FreshCreateJobInfo();
  cli::LoadConfig(o.Base->ConfigPath, file);
  // Loading may have emptied any nested record of the file's request, so each is read through Or.
  // Those of c are not touched by the load and are dereferenced directly.
  const auto f_audit = Or(file.Audit);
  const auto f_qos = Or(file.ImportQos);
  const auto f_schedule = Or(file.ScheduleRule);
  const auto f_rule = Or(file.FilterRule);
  const auto f_types = Or(f_rule.FileTypeFilters);
  const auto f_keys = Or(f_rule.KeyFilters);
  const auto f_times = Or(f_rule.LastModifiedFilters);

  cli::CheckoutStringVar(c.Audit->LogMode, f_audit.LogMode);
  cli::CheckoutStringVar(c.DestAddress, file.DestAddress);
  cli::CheckoutStringVar(c.OverwriteMode, file.OverwriteMode);
  cli::CheckoutStringVar(c.ParentVersion, file.ParentVersion);
  cli::CheckoutStringVar(c.ScheduleRule->StartCronExpression, f_schedule.StartCronExpression);
  cli::CheckoutStringVar(c.ScheduleRule->SuspendCronExpression, f_schedule.SuspendCronExpression);
  cli::CheckoutStringVar(c.SrcAddress, file.SrcAddress);
  cli::CheckoutStringVar(c.Tags, file.Tags);
  cli::CheckoutStringVar(c.TransferMode, file.TransferMode);
  cli::CheckoutStringVar(c.TargetStorageClass, file.TargetStorageClass);

  // Tested after the strings are merged, so flag and file count alike. The first missing one is
  // reported, in the order source, destination, transfer mode, overwrite mode, and the fields
  // further down are then left unmerged.
  if (!c.SrcAddress) throw cli::ErrorfPlus("--src-address is required", "FlagRequired");
  if (!c.DestAddress) throw cli::ErrorfPlus("--dest-address is required", "FlagRequired");
  if (!c.TransferMode) throw cli::ErrorfPlus("--transfer-mode is required", "FlagRequired");
  if (!c.OverwriteMode) throw cli::ErrorfPlus("--overwrite-mode is required", "FlagRequired");

  auto& types = *c.FilterRule->FileTypeFilters;
  cli::CheckoutBoolVar(c.AppendableToNormal, file.AppendableToNormal);
  cli::CheckoutBoolVar(c.CreateReport, file.CreateReport);
  cli::CheckoutBoolVar(c.ConvertSymlinkTarget, file.ConvertSymlinkTarget);
  cli::CheckoutBoolVar(c.WithLastModifyTime, file.WithLastModifyTime);
  cli::CheckoutBoolVar(c.EnableMultiVersioning, file.EnableMultiVersioning);
  cli::CheckoutBoolVar(types.ExcludeDir, f_types.ExcludeDir);
  cli::CheckoutBoolVar(types.ExcludeSymlink, f_types.ExcludeSymlink);

  cli::CheckoutInt64Var(c.ImportQos->MaxBandWidth, f_qos.MaxBandWidth);
  cli::CheckoutInt64Var(c.ImportQos->MaxImportTaskQps, f_qos.MaxImportTaskQps);
  cli::CheckoutInt64Var(c.ScheduleRule->MaxScheduleCount, f_schedule.MaxScheduleCount);

  auto& keys = *c.FilterRule->KeyFilters;
  // Includes and excludes are settled separately: giving only the includes flag still lets the
  // excludes come from the file.
  ApplyKeyFilter(o.KeyFiltersIncludes, *keys.Includes, Or(f_keys.Includes));
  ApplyKeyFilter(o.KeyFiltersExcludes, *keys.Excludes, Or(f_keys.Excludes));
  auto& times = *c.FilterRule->LastModifiedFilters;
  // The flag name is passed along only to be the message of the InvalidArgument error for a
  // malformed range.
  ApplyTimeFilter(o.LastModifiedFiltersIncludes, "last-modified-filters-includes",
                  *times.Includes, Or(f_times.Includes));
  ApplyTimeFilter(o.LastModifiedFiltersExcludes, "last-modified-filters-excludes",
                  *times.Excludes, Or(f_times.Excludes));
}

void RunCreateJob(cli::CreateJobOptions&, RunContext&) { NotImplemented("create-job"); }

// ---- get-job ----------------------------------------------------------------------

std::unique_ptr<Command> GetJobCmd(std::shared_ptr<cli::GetJobOptions> o) {
  return MakeCommand<cli::GetJobOptions>("get-job", "get job", ArgRule::ExactlyOne, std::move(o),
                                         CheckoutGetJobOptions, RunGetJob);
}

void RegisterGetJobFlags(Command& cmd, cli::GetJobOptions& o) {
  cli::RegisterBoolVarPlus(cmd, "by-version", o.ByVersion);
}

void CheckoutGetJobOptions(cli::GetJobOptions& o, const Args& args, RunContext&) {
  o.JobName = args.at(0);
  // The boolean flag becomes a fixed word in the request; without the flag, the field is left as
  // it was.
  if (cli::IsEnabled(o.ByVersion)) o.Config.ByVersion = "byVersion";
}

void RunGetJob(cli::GetJobOptions& o, RunContext& ctx) {
  // The client is built from this command's own base options and held in a local, which keeps it
  // alive for the call that the lambda makes through it.
  auto client = cli::NewClient(*o.Base);
  auto resp = CallService("GetJobErr",
                          [&] { return client->GetJob(o.Base->Userid, o.JobName, o.Config); });
  cli::PrintSucResp(ctx, DataOf(resp.Body ? resp.Body->ImportJob : std::nullopt),
                    resp.StatusCode.value_or(0));
}

// ---- get-job-result ---------------------------------------------------------------

std::unique_ptr<Command> GetJobResultCmd(std::shared_ptr<cli::GetJobResultOptions> o) {
  return MakeCommand<cli::GetJobResultOptions>("get-job-result", "get job result",
                                               ArgRule::ExactlyOne, std::move(o),
                                               CheckoutGetJobResultOptions, RunGetJobResult);
}

void RegisterGetJobResultFlags(Command& cmd, cli::GetJobResultOptions& o) {
  cli::RegisterInt32VarPlus(cmd, "runtime-id", o.Config.RuntimeId);
}

void CheckoutGetJobResultOptions(cli::GetJobResultOptions& o, const Args& args, RunContext&) {
  o.JobName = args.at(0);
  service::GetJobResultRequest file;
  // Loaded into a separate record because o.Config may already hold the run id from the flag.
  cli::LoadConfig(o.Base->ConfigPath, file);
  cli::CheckoutInt32Var(o.Config.RuntimeId, file.RuntimeId);
  // Comes after the merge so that an id from the file satisfies it; only absence fails, so 0 is
  // accepted.
  if (!o.Config.RuntimeId) throw cli::ErrorfPlus("--runtime-id is required", "FlagRequired");
}

void RunGetJobResult(cli::GetJobResultOptions&, RunContext&) { NotImplemented("get-job-result"); }

// ---- list-job-history ---------------------------------------------------------------

std::unique_ptr<Command> ListJobHistoryCmd(std::shared_ptr<cli::ListJobHistoryOptions> o) {
  return MakeCommand<cli::ListJobHistoryOptions>("list-job-history", "list job history",
                                                 ArgRule::ExactlyOne, std::move(o),
                                                 CheckoutListJobHistoryOptions, RunListJobHistory);
}

void RegisterListJobHistoryFlags(Command& cmd, cli::ListJobHistoryOptions& o) {
  cli::RegisterStringVarPlus(cmd, "marker", o.Config.Marker);
  cli::RegisterInt32VarPlus(cmd, "count", o.Config.Count);
  cli::RegisterInt32VarPlus(cmd, "runtime-id", o.Config.RuntimeId);
}

// None of the three paging fields is required: one that neither the flag nor the file sets causes
// no error here.
void CheckoutListJobHistoryOptions(cli::ListJobHistoryOptions& o, const Args& args,
                                   RunContext&) {
  o.JobName = args.at(0);
  service::ListJobHistoryRequest file;
  cli::LoadConfig(o.Base->ConfigPath, file);
  cli::CheckoutStringVar(o.Config.Marker, file.Marker);
  cli::CheckoutInt32Var(o.Config.Count, file.Count);
  cli::CheckoutInt32Var(o.Config.RuntimeId, file.RuntimeId);
}

void RunListJobHistory(cli::ListJobHistoryOptions&, RunContext&) {
  NotImplemented("list-job-history");
}

// ---- delete-job ---------------------------------------------------------------------

std::unique_ptr<Command> DeleteJobCmd(std::shared_ptr<cli::DeleteJobOptions> o) {
  return MakeCommand<cli::DeleteJobOptions>("delete-job", "delete job", ArgRule::ExactlyOne,
                                            std::move(o), CheckoutDeleteJobOptions, RunDeleteJob);
}

void RegisterDeleteJobFlags(Command& cmd, cli::DeleteJobOptions& o) {
  // The flag and the field differ in name: --cascade-delete is what sets ForceDelete in the
  // request, while --force goes to a separate option outside it.
  cli::RegisterBoolVarPlus(cmd, "cascade-delete", o.Config.ForceDelete);
  cli::RegisterBoolVarPlus(cmd, "force", o.Force);
}

void CheckoutDeleteJobOptions(cli::DeleteJobOptions& o, const Args& args, RunContext&) {
  o.JobName = args.at(0);
  service::DeleteJobRequest file;
  cli::LoadConfig(o.Base->ConfigPath, file);
  // Only ForceDelete is merged from the file; Force is not read from it.
  cli::CheckoutBoolVar(o.Config.ForceDelete, file.ForceDelete);
}

void RunDeleteJob(cli::DeleteJobOptions&, RunContext&) { NotImplemented("delete-job"); }

// ---- start-job, pause-job, close-job, update-qos -----------------------------------

std::unique_ptr<Command> UpdateJobCmd(std::shared_ptr<cli::UpdateJobOptions> o,
                                      const std::string& api_name) {
  // Must be set before o is moved into MakeCommand below, since o is empty afterwards. Checkout
  // and run serve four commands and tell them apart by this value alone.
  o->OpType = api_name;
  std::string short_desc = api_name;
  // The description is the command name with its dashes turned into spaces, so "update-qos" reads
  // "update qos".
  for (char& ch : short_desc)
    if (ch == '-') ch = ' ';
  return MakeCommand<cli::UpdateJobOptions>(api_name, short_desc, ArgRule::ExactlyOne,
                                            std::move(o), CheckoutUpdateJobOptions, RunUpdateJob);
}

void RegisterUpdateJobFlags(Command& cmd, cli::UpdateJobOptions& o) {
  cli::RegisterStringVarPlus(cmd, "status", o.Config.Status);
  // ImportQos must be present before registration, as it is dereferenced here and again in
  // checkout without a test.
  cli::RegisterInt64VarPlus(cmd, "max-bandwidth", o.Config.ImportQos->MaxBandWidth);
  cli::RegisterInt64VarPlus(cmd, "max-qps", o.Config.ImportQos->MaxImportTaskQps);
}

void CheckoutUpdateJobOptions(cli::UpdateJobOptions& o, const Args& args, RunContext&) {
  o.JobName = args.at(0);
  service::UpdateJobInfo file;
  file.ImportQos.emplace();
  cli::LoadConfig(o.Base->ConfigPath, file);
  const auto f_qos = Or(file.ImportQos);
  auto& qos = *o.Config.ImportQos;
  cli::CheckoutStringVar(o.Config.Status, file.Status);
  cli::CheckoutInt64Var(qos.MaxBandWidth, f_qos.MaxBandWidth);
  cli::CheckoutInt64Var(qos.MaxImportTaskQps, f_qos.MaxImportTaskQps);

  // Computed after the merge, so a value from the config file counts just like a flag: a file that
  // sets Status makes pause-job fail even with a bare command line. It is also fixed before
  // state() writes Status, so that write cannot affect it.
  const bool any = o.Config.Status || qos.MaxBandWidth || qos.MaxImportTaskQps;
  // For the commands that only move the job to a set state. Any supplied value is refused before
  // Status is written: start-job alone yields IMPORT_JOB_LAUNCHING, while start-job with --max-qps
  // 10 throws InvalidArgument.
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
  } else if (o.OpType == "update-qos") {
    // Here the limits are the point, so only a status is refused. Neither limit is required, and
    // both may be absent without an error at this step.
    if (o.Config.Status) throw cli::ErrorfPlus("--status is needless", "InvalidArgument");
  }
}

void RunUpdateJob(cli::UpdateJobOptions& o, RunContext&) { NotImplemented(o.OpType); }

}  // namespace xfr::commands
