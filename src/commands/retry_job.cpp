// retry-job: retries the failed objects of a job's last run as a new child job.
#include "commands/retry_job.h"
#include "core/strings.h"

#include <algorithm>
#include <set>

#include "commands/command.h"
#include "commands/job_runs.h"
#include "commands/left_in_place.h"
#include "output/timeutil.h"

namespace xfr::commands {
namespace retry_job {
namespace {

constexpr std::string_view kRetryInfix = "-retry-";
constexpr size_t kTimestampSize = 15;  // YYYYMMDD-hhmmss
// 41 + "-retry-" + 15 = 63 bytes, the longest name the service takes.
constexpr size_t kMaxTruncatedBase = 41;

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace
}  // namespace retry_job

std::string RetryTimestamp(absl::Time now, absl::TimeZone zone) {
  return absl::FormatTime("%Y%m%d-%H%M%S", now, zone);
}

std::string RemoveLastRetrySuffix(std::string_view s, absl::Time now, absl::TimeZone zone) {
  const size_t suffix_size = retry_job::kRetryInfix.size() + retry_job::kTimestampSize;
  if (s.size() < suffix_size) return std::string(s);
  const std::string_view suffix = s.substr(s.size() - suffix_size);
  const std::string_view ts = suffix.substr(retry_job::kRetryInfix.size());
  if (!suffix.starts_with(retry_job::kRetryInfix) || !retry_job::AllDigits(ts.substr(0, 8)) ||
      ts[8] != '-' || !retry_job::AllDigits(ts.substr(9))) {
    return std::string(s);
  }
  // Read back in the zone it was written in, so a suffix made a moment ago is
  // already past whatever the zone's offset from UTC.
  const std::string civil = std::string(ts.substr(0, 4)) + "-" + std::string(ts.substr(4, 2)) +
                            "-" + std::string(ts.substr(6, 2)) + " " +
                            std::string(ts.substr(9, 2)) + ":" + std::string(ts.substr(11, 2)) +
                            ":" + std::string(ts.substr(13, 2));
  const std::optional<absl::Time> written = cli::ParseDateTime(civil, zone);
  // Whole seconds: a suffix written during the current second is not in the future.
  if (!written || *written > now) return std::string(s);
  return std::string(s.substr(0, s.size() - suffix_size));
}

std::string GetRetrySrcAddrOrJobName(std::string_view base, std::string_view timestamp,
                                     bool auto_truncate, absl::Time now, absl::TimeZone zone,
                                     int try_number) {
  const std::string ending = try_number > 1 ? "-" + std::to_string(try_number) : "";
  std::string name = RemoveLastRetrySuffix(base, now, zone);
  const size_t max_base =
      retry_job::kMaxTruncatedBase - std::min(ending.size(), retry_job::kMaxTruncatedBase);
  if (auto_truncate) name = std::string(CutUtf8(name, max_base));
  return name + std::string(retry_job::kRetryInfix) + std::string(timestamp) + ending;
}

namespace retry_job {
namespace {

using service::AddressDetail;
using service::Client;
using service::GetJobResp;
using service::GetJobResultResp;

// A malicious or broken listing must not keep the search going for ever.
constexpr int kMaxSearchPages = 10000;
// Names a creation tries before it gives up: the retry name, then its "-2" to
// "-10". More retries of one source address in one second than that are no
// accident of timing.
constexpr int kMaxNameTries = 10;

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string JobName;
  std::string SrcAddrName;
  std::optional<int32_t> RuntimeId;
  std::optional<bool> SearchParent;
  std::optional<std::string> AccessKeySecret;
  std::optional<bool> AutoTruncateName;
};

struct RetryRespBody {
  std::optional<std::string> RetryJob;
  std::optional<std::string> WaitRetryJob;
  std::optional<std::string> RootJob;
  static constexpr auto Fields() {
    using R = RetryRespBody;
    return ::xfr::codec::FieldList{XFR_FIELD(R, RetryJob), XFR_FIELD(R, WaitRetryJob), XFR_FIELD(R, RootJob)};
  }
};

void Define(Command& cmd, Options& o) {
  cli::RegisterBoolVarPlus(cmd, "recursive-search-closest-parent", o.SearchParent,
                           "retry the last job of the retry chain");
  cli::RegisterStringVarPlus(cmd, "access-secret", o.AccessKeySecret,
                             "access key secret of the retry's source address");
  cli::RegisterBoolVarPlus(cmd, "auto-truncate-name", o.AutoTruncateName,
                           "shorten long names so generated names fit 63 bytes");
}

// A member the next step cannot do without: an answer that lacks it fails
// under the code of the call that gave the answer, before anything is created.
const std::string& Required(const std::optional<std::string>& value, const std::string& what,
                            std::string_view code) {
  if (!value || value->empty())
    throw cli::ErrorfPlus("the service's answer carries no " + what, code);
  return *value;
}

GetJobResp GetJobOf(Client& client, const std::string& user, const std::string& job) {
  auto resp =
      CallService("GetJobErr", [&] { return client.GetJob(user, job, service::GetJobRequest{}); });
  return resp.Body ? resp.Body->ImportJob.value_or(GetJobResp{}) : GetJobResp{};
}

const std::string& SourceOf(const GetJobResp& job, const std::string& name) {
  return Required(job.SrcAddress, "SrcAddress of job " + name, "GetJobErr");
}

AddressDetail DetailOf(Client& client, const std::string& user, const std::string& address) {
  auto resp = CallService("GetAddressErr", [&] { return client.GetAddress(user, address); });
  if (!resp.Body || !resp.Body->ImportAddress || !resp.Body->ImportAddress->AddressDetail) {
    throw cli::ErrorfPlus("the service's answer carries no AddressDetail of address " + address,
                          "GetAddressErr");
  }
  return *resp.Body->ImportAddress->AddressDetail;
}

// Whether the retry's source address needs the secret of the storage it reads:
// local data needs none (and takes none), a qbk address reached through a role
// needs none, everything else does. Afterwards `secret` is present, empty when
// not given.
void ValidateAccessSecret(const AddressDetail& address, std::optional<std::string>& secret) {
  const std::string type = address.AddressType.value_or("");
  const std::string data = address.DataType.value_or("");
  const bool given = secret && *secret != cli::kUndefined && !secret->empty();
  bool required = true;
  if (type == "qbk" || type == "qbkinv" || (type == "inv" && data == "qbk")) {
    required = address.Role.value_or("").empty();
  } else if (type == "local" || type == "localinv" || (type == "inv" && data == "local")) {
    if (given) throw cli::ErrorfPlus("--access-secret is not allowed in local", "FlagNotAllowed");
    required = false;
  }
  if (required && !given) throw cli::ErrorfPlus("--access-secret is required", "FlagRequired");
  if (!given) secret = "";
}

void Resolve(Options& o, const Args& args, RunContext& ctx) {
  o.JobName = args.at(0);
  Client& client = ctx.Client();
  const std::string& user = o.Base->Userid;
  const GetJobResp root = GetJobOf(client, user, o.JobName);
  ValidateAccessSecret(DetailOf(client, user, SourceOf(root, o.JobName)), o.AccessKeySecret);
}

service::ListJobResp ChildJobs(Client& client, const std::string& user, const std::string& parent,
                               const std::string& marker) {
  service::ListJobRequest request{.Marker = marker, .ParentName = parent};
  auto resp = CallService("ListJobErr", [&] { return client.ListJob(user, request); });
  return resp.Body ? resp.Body->ImportJobList.value_or(service::ListJobResp{})
                   : service::ListJobResp{};
}

size_t CountOf(const service::ListJobResp& page) {
  return page.ImportJob ? page.ImportJob->size() : 0;
}

Error RetryJobErr(const std::string& message) { return cli::ErrorfPlus(message, "RetryJobErr"); }

// The job whose failures are retried, and a retry job of it that is waiting
// to be started.
struct Target {
  std::string wait;
  std::optional<std::string> unstarted;
};

// A lone retry child that was created but never started: an earlier run of
// this command stopped at its start, or lost the answer to its creation.
// Starting it finishes that run's work; refusing it would strand the failed
// objects, since every later retry would find the child and stop.
std::optional<std::string> Unstarted(const service::ListJobResp& page) {
  if (CountOf(page) != 1) return std::nullopt;
  const GetJobResp& child = page.ImportJob->front();
  if (child.Status.value_or("") != "IMPORT_JOB_BEGIN" || child.Name.value_or("").empty())
    return std::nullopt;
  return child.Name;
}

// Without the search a job is retried only while it has no retry child (a
// child never started is started instead).
Target RefuseExistingChild(Client& client, const std::string& user, const std::string& root) {
  const service::ListJobResp page = ChildJobs(client, user, root, "");
  if (auto pending = Unstarted(page)) return {root, pending};
  if (size_t n = CountOf(page)) {
    throw RetryJobErr(
        "retrying is not allowed if a retry child job already exists, but there is currently " +
        std::to_string(n));
  }
  return {root, std::nullopt};
}

// Walks the chain of retry jobs below `root` down to the last one, which has
// no child, or to a child never started. Each level lists its children page
// by page (waiting a second between truncated pages); a level may hold one
// child at most.
Target ClosestParent(Client& client, const std::string& user, const std::string& root,
                     RunContext& ctx) {
  std::string name = root;
  std::string marker;
  std::set<std::string> markers_read = {marker};
  int levels = 0;
  for (int pages = 1;; ++pages) {
    if (pages > kMaxSearchPages) {
      throw RetryJobErr("the search for the closest parent below " + root + " read " +
                        std::to_string(kMaxSearchPages) + " pages of retry child jobs, " +
                        std::to_string(levels) +
                        " levels deep, without reaching the end of the chain");
    }
    const service::ListJobResp page = ChildJobs(client, user, name, marker);
    const size_t n = CountOf(page);
    if (n > 1) {
      throw RetryJobErr(
          "more than one retry child job at a specific level,the operation is not permitted");
    }
    marker = page.NextMarker.value_or("");
    if (page.Truncated.value_or(false)) {
      if (!markers_read.insert(marker).second) {
        throw RetryJobErr("the listing of the retry child jobs of " + name +
                          " repeats the marker '" + marker + "' it gave before");
      }
      ctx.sleep(absl::Seconds(1));
      continue;
    }
    if (n == 0) return {name, std::nullopt};
    if (auto pending = Unstarted(page)) return {name, pending};
    name = Required(page.ImportJob->front().Name, "Name of the retry child job of " + name,
                    "ListJobErr");
    marker.clear();
    markers_read = {marker};
    ++levels;
  }
}

void CheckFinished(Client& client, const std::string& user, const std::string& wait) {
  const std::string status = GetJobOf(client, user, wait).Status.value_or("");
  if (status == "IMPORT_JOB_INTERRUPTED")
    throw cli::ErrorfPlus(wait + " - " + status, "JobIsInterrupted");
  if (status != "IMPORT_JOB_FINISHED")
    throw cli::ErrorfPlus(wait + " - " + status, "JobIsNotFinished");
}

// The result of the job's last run, which must have failures that the service
// is ready to retry, listed in an inventory the retry address can read.
GetJobResultResp CheckRetryable(Client& client, const std::string& user, const std::string& wait,
                                std::optional<int32_t>& runtime_id) {
  const service::JobHistory run = LatestRun(client, user, wait, std::string());
  if (run.FailedCount.value_or(0) < 1) throw cli::ErrorfPlus(nullptr, "HistoryNoNeedRetry");
  runtime_id = RuntimeIdOf(run);
  GetJobResultResp result = ResultOfRun(client, user, wait, runtime_id);
  const std::string ready = result.ReadyRetry.value_or("");
  if (ready == "NoNeed") throw cli::ErrorfPlus(nullptr, "ResultNoNeedRetry");
  if (ready != "Ready") throw cli::ErrorfPlus(wait + " - " + ready, "ResultNotReadyRetry");
  const std::string of_run = " of run " + std::to_string(*runtime_id) + " of job " + wait;
  Required(result.AddressType, "inventory AddressType" + of_run, "GetJobResultErr");
  Required(result.InvPath, "inventory InvPath" + of_run, "GetJobResultErr");
  Required(result.Version, "job Version" + of_run, "GetJobResultErr");
  return result;
}

// The new source address: the inventory of failed objects, read with the
// access settings of the address the failed run read from.
AddressDetail RetryAddressDetail(const GetJobResultResp& inv, const AddressDetail& old,
                                 const std::optional<std::string>& secret) {
  AddressDetail d;
  d.AddressType = inv.AddressType;
  d.InvLocation = inv.InvLocation;
  d.InvBucket = inv.InvBucket;
  d.InvDomain = inv.InvDomain;
  d.InvAccessId = inv.InvAccessId;
  d.InvAccessSecret = inv.InvAccessSecret;
  d.InvPath = inv.InvPath;
  d.InvRegionId = inv.InvRegionId;
  d.Domain = old.Domain;
  d.RegionId = old.RegionId;
  d.AccessId = old.AccessId;
  d.AgentList = old.AgentList;
  d.Prefix = old.Prefix;
  d.Role = old.Role;
  d.Bucket = old.Bucket;
  d.AccessSecret = secret;
  return d;
}

// Whether the service refused a creation because another address or job holds
// the name (409 with `code`). A creation is sent once (a POST is never
// repeated), so the holder is not something this run made.
bool NameTaken(const Error& e, std::string_view code) {
  const ServiceErrorInfo* s = e.ServiceError();
  return s != nullptr && s->StatusCode == 409 && s->Code == code;
}

// Creates under the first name of try 1, 2, ... that is free, and returns it.
// Taking the name by the creation itself costs no request when it is free and
// leaves no gap between a look and the creation. A name held by a twin (a
// retry of the very run this one retries: the command started twice at once)
// is not worked around, since a second retry of the same failed objects would
// copy them twice and put two retry children below one job, a chain no later
// retry can follow. The twin's, the last try's or any other refusal goes up
// unchanged.
template <class NameOf, class Create, class Twin>
std::string CreateUnderFreeName(const NameOf& name_of, std::string_view taken_code,
                                const Create& create, const Twin& held_by_twin) {
  for (int n = 1;; ++n) {
    std::string name = name_of(n);
    try {
      create(name);
      return name;
    } catch (const Error& e) {
      if (n >= kMaxNameTries || !NameTaken(e, taken_code) || held_by_twin(name)) throw;
    }
  }
}

// Whether the address `name` reads the inventory `detail` reads, that of one
// run of one job. A look that fails tells nothing: the name is taken anyway.
bool ReadsInventory(Client& client, const std::string& user, const std::string& name,
                    const AddressDetail& detail) {
  try {
    auto resp = client.GetAddress(user, name);
    if (!resp.Body || !resp.Body->ImportAddress || !resp.Body->ImportAddress->AddressDetail)
      return false;
    const AddressDetail& d = *resp.Body->ImportAddress->AddressDetail;
    return d.AddressType == detail.AddressType && d.InvLocation == detail.InvLocation &&
           d.InvBucket == detail.InvBucket && d.InvDomain == detail.InvDomain &&
           d.InvPath == detail.InvPath && d.InvRegionId == detail.InvRegionId;
  } catch (const std::exception&) {
    return false;
  }
}

// Whether the job `name` retries the job version `version` (the failed run's).
bool RetriesVersion(Client& client, const std::string& user, const std::string& name,
                    const std::optional<std::string>& version) {
  try {
    auto resp = client.GetJob(user, name, service::GetJobRequest{});
    return resp.Body && resp.Body->ImportJob && resp.Body->ImportJob->ParentVersion == version;
  } catch (const std::exception&) {
    return false;
  }
}

void CreateRetryAddress(Client& client, const std::string& user, const std::string& name,
                        const AddressDetail& detail) {
  service::CreateAddressRequest request{
      .ImportAddress = service::CreateAddressInfo{.AddressDetail = detail, .Name = name}};
  CallService("CreateAddressErr", [&] { return client.CreateAddress(user, request); });
}

void CheckAvailable(Client& client, const std::string& user, const std::string& name) {
  auto verified = CallService("VerifyAddressErr", [&] { return client.VerifyAddress(user, name); });
  std::string status;
  if (verified.Body && verified.Body->VerifyAddressResponse)
    status = verified.Body->VerifyAddressResponse->Status.value_or("");
  if (status != "available")
    throw cli::ErrorfPlus(name + " - " + status, "VerifyAddressUnavailable");
}

void StartJob(Client& client, const std::string& user, const std::string& name) {
  service::UpdateJobRequest start{.ImportJob =
                                      service::UpdateJobInfo{.Status = "IMPORT_JOB_LAUNCHING"}};
  CallService("UpdateJobErr", [&] { return client.UpdateJob(user, name, start); });
}

// The retry job takes the waiting job's transfer settings, none of its limits,
// schedule or tags.
void CreateRetryJob(Client& client, const std::string& user, const std::string& name,
                    const GetJobResp& wait, const std::string& source,
                    const GetJobResultResp& result) {
  service::CreateJobInfo info;
  info.Name = name;
  info.TransferMode = wait.TransferMode;
  info.OverwriteMode = wait.OverwriteMode;
  info.FilterRule = wait.FilterRule;
  info.CreateReport = wait.CreateReport;
  info.Audit = wait.Audit;
  info.DestAddress = wait.DestAddress;
  info.SrcAddress = source;
  info.ParentVersion = result.Version;
  service::CreateJobRequest create{.ImportJob = info};
  CallService("CreateJobErr", [&] { return client.CreateJob(user, create); });
}

void Run(Options& o, RunContext& ctx) {
  Client& client = ctx.Client();
  const std::string& user = o.Base->Userid;
  const Target target = cli::IsEnabled(o.SearchParent)
                            ? ClosestParent(client, user, o.JobName, ctx)
                            : RefuseExistingChild(client, user, o.JobName);
  const std::string& wait = target.wait;
  if (target.unstarted) {
    StartJob(client, user, *target.unstarted);
    cli::PrintSucResp(ctx, RetryRespBody{*target.unstarted, wait, o.JobName}, 200);
    return;
  }
  CheckFinished(client, user, wait);
  const GetJobResultResp result = CheckRetryable(client, user, wait, o.RuntimeId);
  const GetJobResp wait_job = GetJobOf(client, user, wait);
  const std::string& wait_source = SourceOf(wait_job, wait);
  Required(wait_job.DestAddress, "DestAddress of job " + wait, "GetJobErr");

  // One timestamp for both names; both are named after the root job, so a
  // whole chain of retries reads as retries of the job the user named.
  const absl::Time now = ctx.now();
  const std::string stamp = RetryTimestamp(now, ctx.local_zone);
  auto retry_names = [&](const std::string& base) {
    return [&, base](int try_number) {
      return GetRetrySrcAddrOrJobName(base, stamp, cli::IsEnabled(o.AutoTruncateName), now,
                                      ctx.local_zone, try_number);
    };
  };

  const AddressDetail old = DetailOf(client, user, wait_source);
  const std::string root_source = SourceOf(GetJobOf(client, user, o.JobName), o.JobName);
  const AddressDetail detail = RetryAddressDetail(result, old, o.AccessKeySecret);
  std::string job;
  CreatedInRun created;
  created.Guard(ctx, [&] {
    const std::string address = CreateUnderFreeName(
        retry_names(root_source), "ImportAddressAlreadyExist",
        [&](const std::string& name) { CreateRetryAddress(client, user, name, detail); },
        [&](const std::string& name) { return ReadsInventory(client, user, name, detail); });
    created.Add("address", address);
    CheckAvailable(client, user, address);
    job = CreateUnderFreeName(
        retry_names(o.JobName), "ImportJobAlreadyExist",
        [&](const std::string& name) {
          CreateRetryJob(client, user, name, wait_job, address, result);
        },
        [&](const std::string& name) {
          return RetriesVersion(client, user, name, result.Version);
        });
    created.Add("job", job);
    StartJob(client, user, job);
  });
  cli::PrintSucResp(ctx, RetryRespBody{job, wait, o.JobName}, 200);
}

}  // namespace
}  // namespace retry_job

extern const CommandSpec kRetryJob{
    "retry-job", "retry job", ArgRule::ExactlyOne,
    Bind<retry_job::Options, retry_job::Define, retry_job::Resolve, retry_job::Run>};

}  // namespace xfr::commands
