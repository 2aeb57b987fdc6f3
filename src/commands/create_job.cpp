// create-job: defines a migration job from its flags and the --config-path
// file and prints a summary of what the service created.
#include "commands/command.h"
#include "commands/create_job.h"
#include "output/timeutil.h"

namespace xfr::commands {

// Makes a job record in which each nested record that a flag or a filter writes to already exists.
// Define and Resolve dereference them without checks, so a new nested record with flags must be
// added here too. It stands outside the unnamed namespace so that other files can call it.
service::CreateJobInfo WithEveryNestedRecord() {
  service::CreateJobInfo info;
  info.Audit.emplace();
  info.ImportQos.emplace();
  info.ScheduleRule.emplace();
  // emplace returns a reference to the new record, which lets the inner levels be filled without
  // going through the optionals again. Outer records must come first, since emplacing one again
  // would discard what it holds.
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

namespace create_job {
namespace {

using service::CreateJobInfo;

// Most flags write straight into Config. The four filter flags are kept as raw text, because one
// text stands for a whole list and Resolve has to split it, and first has to know whether it was
// given.
struct Options {
  cli::BaseOptions* Base = nullptr;
  CreateJobInfo Config = WithEveryNestedRecord();
  std::optional<std::string> KeyFiltersIncludes;
  std::optional<std::string> KeyFiltersExcludes;
  std::optional<std::string> LastModifiedFiltersIncludes;
  std::optional<std::string> LastModifiedFiltersExcludes;
};

struct CreateJobRespBody {
  // Run fills these by position. All are optional strings, so swapping two, say SrcAddr and
  // DestAddr, would compile and print the wrong values.
  std::optional<std::string> JobName, Version, CreateTime, Status, SrcAddr, DestAddr;
  static constexpr auto Fields() {
    using R = CreateJobRespBody;
    return ::xfr::codec::FieldList{
        XFR_FIELD(R, JobName).NullWhenAbsent(),    XFR_FIELD(R, Version).NullWhenAbsent(),
        XFR_FIELD(R, CreateTime).NullWhenAbsent(), XFR_FIELD(R, Status).NullWhenAbsent(),
        XFR_FIELD(R, SrcAddr).NullWhenAbsent(),    XFR_FIELD(R, DestAddr).NullWhenAbsent()};
  }
};

// Reads a nested member of the file record, treating a record the file nulled
// out as empty.
template <class T>
T Or(const std::optional<T>& v) {
  // Returns a copy, so the result does not depend on the optional it was read from.
  return v.value_or(T{});
}

// Settles one side of the key filter. A given flag replaces the file's list as a whole and is not
// joined to it: with "a,b" on the command line and "c" in the file, the result is a and b.
void ApplyKeyFilter(const std::optional<std::string>& flag, service::KeyFilterItem& item,
                    const service::KeyFilterItem& file_item) {
  // The flag is tested for presence before it is dereferenced. A flag holding the kUndefined
  // marker counts as not given, so the file's list is used for it too.
  if (!flag || *flag == cli::kUndefined) {
    cli::AssignSliceIfNil(item.Regex, file_item.Regex);
    return;
  }
  item.Regex = cli::SplitPlus(*flag, ",");
}

// Works like ApplyKeyFilter, but each comma-separated piece is itself a START>END pair. flag_name
// serves as the error text, so the user learns which of the two flags was malformed.
void ApplyTimeFilter(const std::optional<std::string>& flag, const char* flag_name,
                     service::LastModifyFilterItem& item,
                     const service::LastModifyFilterItem& file_item) {
  if (!flag || *flag == cli::kUndefined) {
    cli::AssignSliceIfNil(item.TimeFilter, file_item.TimeFilter);
    return;
  }
  for (const auto& range : cli::SplitPlus(*flag, ",")) {
    auto ends = cli::SplitPlus(range, ">");
    // "A>B" splits into two ends and passes; "A" or "A>B>C" does not and fails the whole command.
    // This happens before any request is sent.
    if (ends.size() != 2) throw cli::ErrorfPlus(flag_name, "InvalidArgument");
    service::TimeFilter f;
    // Times are typed in UTC+8 and sent in UTC: 08:00:00 becomes 00:00:00 of the same day, and an
    // earlier hour falls on the day before.
    f.StartTime = cli::ParseBeijingTimeToUTCISO(ends[0]);
    f.EndTime = cli::ParseBeijingTimeToUTCISO(ends[1]);
    // The list is made at the first range and later ranges are appended, so two ranges in one flag
    // give two entries in the order typed.
    if (!item.TimeFilter) item.TimeFilter.emplace();
    item.TimeFilter->push_back(std::move(f));
  }
}

// Binds the flags to members inside o.Config and its nested records. They must stay in place from
// here on, as parsing writes through these bindings after Define has returned.
void Define(Command& cmd, Options& o) {
  auto& c = o.Config;
  auto& rule = *c.FilterRule;
  cli::RegisterStringVarPlus(cmd, "src-address", c.SrcAddress, "source address name");
  cli::RegisterStringVarPlus(cmd, "dest-address", c.DestAddress, "destination address name");
  cli::RegisterStringVarPlus(cmd, "transfer-mode", c.TransferMode, "transfer mode");
  cli::RegisterStringVarPlus(cmd, "overwrite-mode", c.OverwriteMode, "overwrite mode");
  cli::RegisterStringVarPlus(cmd, "parent-version", c.ParentVersion, "version of the parent job");
  cli::RegisterStringVarPlus(cmd, "tags", c.Tags, "tags of the job");
  cli::RegisterStringVarPlus(cmd, "target-storage-class", c.TargetStorageClass,
                             "storage class of written objects");
  cli::RegisterStringVarPlus(cmd, "log-mode", c.Audit->LogMode, "audit log mode");
  cli::RegisterStringVarPlus(cmd, "start-cron-expression", c.ScheduleRule->StartCronExpression,
                             "cron expression that starts the job");
  cli::RegisterStringVarPlus(cmd, "suspend-cron-expression", c.ScheduleRule->SuspendCronExpression,
                             "cron expression that suspends the job");
  cli::RegisterInt64VarPlus(cmd, "max-schedule-count", c.ScheduleRule->MaxScheduleCount,
                            "maximum number of scheduled runs");
  cli::RegisterInt64VarPlus(cmd, "max-bandwidth", c.ImportQos->MaxBandWidth,
                            "bandwidth limit of the job");
  cli::RegisterInt64VarPlus(cmd, "max-qps", c.ImportQos->MaxImportTaskQps,
                            "requests per second allowed to the job");
  cli::RegisterBoolVarPlus(cmd, "appendable-to-normal", c.AppendableToNormal,
                           "convert appendable objects to normal ones");
  cli::RegisterBoolVarPlus(cmd, "convert-symlink-target", c.ConvertSymlinkTarget,
                           "copy the targets of symbolic links");
  cli::RegisterBoolVarPlus(cmd, "create-report", c.CreateReport, "create a report after each run");
  cli::RegisterBoolVarPlus(cmd, "enable-multi-versioning", c.EnableMultiVersioning,
                           "migrate every object version");
  cli::RegisterBoolVarPlus(cmd, "exclude-dir", rule.FileTypeFilters->ExcludeDir,
                           "skip directories");
  cli::RegisterBoolVarPlus(cmd, "exclude-symlink", rule.FileTypeFilters->ExcludeSymlink,
                           "skip symbolic links");
  cli::RegisterBoolVarPlus(cmd, "with-storage-class", c.WithStorageClass, "keep the storage class");
  cli::RegisterBoolVarPlus(cmd, "with-last-modify-time", c.WithLastModifyTime, true,
                           "keep the last modification time");
  // These four go to the raw texts in Options, not to Config; ApplyKeyFilter and ApplyTimeFilter
  // turn them into lists later.
  cli::RegisterStringVarPlus(cmd, "key-filters-includes", o.KeyFiltersIncludes,
                             "comma-separated key patterns to include");
  cli::RegisterStringVarPlus(cmd, "key-filters-excludes", o.KeyFiltersExcludes,
                             "comma-separated key patterns to exclude");
  cli::RegisterStringVarPlus(
      cmd, "last-modified-filters-includes", o.LastModifiedFiltersIncludes,
      "comma-separated START>END ranges (YYYY-MM-DD hh:mm:ss, UTC+8) to include");
  cli::RegisterStringVarPlus(
      cmd, "last-modified-filters-excludes", o.LastModifiedFiltersExcludes,
      "comma-separated START>END ranges (YYYY-MM-DD hh:mm:ss, UTC+8) to exclude");
}

// Runs before any request: loads the file, merges the strings, checks the required ones, then
// merges the switches and numbers and lastly builds the filters. An error in a time range is
// therefore reported only once the required values are there.
void Resolve(Options& o, const Args& args, RunContext&) {
  auto& c = o.Config;
  c.Name = args.at(0);
  // Starts with the same shape as o.Config, but the file may null a nested record out again, which
  // is why the reads below go through Or.
  CreateJobInfo file = WithEveryNestedRecord();
  cli::LoadConfig(o.Base->ConfigPath, file);
  // Unwrapped from the outside in: the three inner filter records are read from f_rule, so a
  // FilterRule nulled in the file gives empty inner records and not a failed access.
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

  // Placed after the string merge so that the file can supply these four. Only the first missing
  // one is reported, and the test is for presence, not for empty text.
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

  // The flags' side is dereferenced directly because WithEveryNestedRecord made it, while the
  // file's side uses the unwrapped copies.
  cli::CheckoutInt64Var(c.ImportQos->MaxBandWidth, f_qos.MaxBandWidth);
  cli::CheckoutInt64Var(c.ImportQos->MaxImportTaskQps, f_qos.MaxImportTaskQps);
  cli::CheckoutInt64Var(c.ScheduleRule->MaxScheduleCount, f_schedule.MaxScheduleCount);

  auto& keys = *c.FilterRule->KeyFilters;
  // Includes and excludes are settled separately, so includes may come from a flag while excludes
  // come from the file.
  ApplyKeyFilter(o.KeyFiltersIncludes, *keys.Includes, Or(f_keys.Includes));
  ApplyKeyFilter(o.KeyFiltersExcludes, *keys.Excludes, Or(f_keys.Excludes));
  auto& times = *c.FilterRule->LastModifiedFilters;
  ApplyTimeFilter(o.LastModifiedFiltersIncludes, "last-modified-filters-includes", *times.Includes,
                  Or(f_times.Includes));
  ApplyTimeFilter(o.LastModifiedFiltersExcludes, "last-modified-filters-excludes", *times.Excludes,
                  Or(f_times.Excludes));
}

// Creates the job, then reads it back by name, because the summary shows what the service holds,
// such as version and status, and not what was sent. If the read fails, the job has still been
// created.
void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  const std::string& user = o.Base->Userid;
  service::CreateJobRequest request{.ImportJob = o.Config};
  auto created = CallService("CreateJobErr", [&] { return client.CreateJob(user, request); });
  auto got = CallService("GetJobErr", [&] { return client.GetJob(user, o.Config.Name, {}); });
  // A reply without a body or with a null ImportJob gives an empty record, so the summary is
  // printed with absent values.
  const auto job =
      got.Body ? got.Body->ImportJob.value_or(service::GetJobResp{}) : service::GetJobResp{};
  // The status code is that of the create call, or 0 when it had none; the read adds only the
  // values.
  cli::PrintSucResp(ctx,
                    CreateJobRespBody{job.Name, job.Version, job.CreateTime, job.Status,
                                      job.SrcAddress, job.DestAddress},
                    created.StatusCode.value_or(0));
}

}  // namespace
}  // namespace create_job

// ExactlyOne is what lets Resolve take args.at(0) as the job's name. extern gives the constant
// external linkage, so the registry can list it.
extern const CommandSpec kCreateJob{
    "create-job", "create job", ArgRule::ExactlyOne,
    Bind<create_job::Options, create_job::Define, create_job::Resolve, create_job::Run>};

}  // namespace xfr::commands
