// get-job-status: one compact record of a job's state and progress.
#include <cstdio>

#include "commands/command.h"
#include "commands/job_runs.h"

namespace xfr::commands {
namespace {

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string JobName;
};

struct GetJobStatusRespBody {
  std::string Status;
  bool Retryable = false;
  int64_t TotalCount = -1;
  int64_t TotalSize = -1;
  int64_t CopiedCount = 0;
  int64_t CopiedSize = 0;
  int64_t SkippedCount = -1;
  int64_t SkippedSize = -1;
  int64_t FailedCount = -1;
  std::string CountProgress = "N/A";
  std::string SizeProgress = "N/A";
  static constexpr auto Fields() {
    using R = GetJobStatusRespBody;
    return std::tuple{
        XFR_FIELD(R, Status),        XFR_FIELD(R, Retryable),   XFR_FIELD(R, TotalCount),
        XFR_FIELD(R, TotalSize),     XFR_FIELD(R, CopiedCount), XFR_FIELD(R, CopiedSize),
        XFR_FIELD(R, SkippedCount),  XFR_FIELD(R, SkippedSize), XFR_FIELD(R, FailedCount),
        XFR_FIELD(R, CountProgress), XFR_FIELD(R, SizeProgress)};
  }
};

// The states that say all there is to say without run data.
const char* WordWithoutRunData(const std::string& state) {
  static constexpr std::pair<const char*, const char*> kWords[] = {
      {"IMPORT_JOB_BEGIN", "begin"},           {"IMPORT_JOB_LAUNCHING", "launching"},
      {"IMPORT_JOB_PREPARING", "preparing"},   {"IMPORT_JOB_SUSPEND", "suspend"},
      {"IMPORT_JOB_DELETING", "deleting"},     {"IMPORT_JOB_CLOSING", "closing"},
      {"IMPORT_JOB_INTERRUPTED", "interrupt"},
  };
  for (const auto& [s, word] : kWords)
    if (state == s) return word;
  return nullptr;
}

// The share of `total` already done, as "37.50%"; "N/A" for a zero total.
std::string Progress(int64_t done, int64_t total) {
  if (total == 0) return "N/A";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f%%",
                static_cast<double>(done) / static_cast<double>(total) * 100);
  return text;
}

// The counters of the run; progress only once the listing of the source is
// complete, since before that the totals are still growing.
GetJobStatusRespBody FromRun(std::string word, const service::JobHistory& run) {
  GetJobStatusRespBody b;
  b.Status = std::move(word);
  b.TotalCount = run.TotalCount.value_or(0);
  b.TotalSize = run.TotalSize.value_or(0);
  b.CopiedCount = run.CopiedCount.value_or(0);
  b.CopiedSize = run.CopiedSize.value_or(0);
  b.SkippedCount = run.SkippedCount.value_or(0);
  b.SkippedSize = run.SkippedSize.value_or(0);
  b.FailedCount = run.FailedCount.value_or(0);
  if (run.ListStatus == "Finished") {
    b.SizeProgress = Progress(b.SkippedSize + b.CopiedSize, b.TotalSize);
    b.CountProgress = Progress(b.SkippedCount + b.CopiedCount, b.TotalCount);
  }
  return b;
}

// A finished run with failures can be retried once the service has the
// inventory of its failed objects ready.
bool FailuresRetryable(service::Client& client, const std::string& user, const std::string& job,
                       const service::JobHistory& run) {
  return ResultOfRun(client, user, job, RuntimeIdOf(run)).ReadyRetry == "Ready";
}

// The summary of the job, or nullopt for a state it has no word for.
std::optional<GetJobStatusRespBody> Summarize(service::Client& client, const std::string& user,
                                              const std::string& job, const std::string& state) {
  if (const char* word = WordWithoutRunData(state)) return GetJobStatusRespBody{.Status = word};
  if (state != "IMPORT_JOB_DOING" && state != "IMPORT_JOB_FINISHED") return std::nullopt;
  const service::JobHistory run = LatestRun(client, user, job);
  if (state == "IMPORT_JOB_DOING") return FromRun("doing", run);
  if (run.FailedCount.value_or(0) <= 0) return FromRun("succeed", run);
  GetJobStatusRespBody b = FromRun("failed", run);
  b.Retryable = FailuresRetryable(client, user, job, run);
  return b;
}

void Resolve(Options& o, const Args& args, RunContext&) { o.JobName = args.at(0); }

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  const std::string& user = o.Base->Userid;
  auto got = CallService("GetJobErr",
                         [&] { return client.GetJob(user, o.JobName, service::GetJobRequest{}); });
  if (!got.Body || !got.Body->ImportJob || !got.Body->ImportJob->Status) {
    throw cli::ErrorfPlus("the service's answer carries no state of job " + o.JobName, "GetJobErr");
  }
  // A state without a word prints nothing: there is nothing to summarise.
  if (auto body = Summarize(client, user, o.JobName, *got.Body->ImportJob->Status))
    cli::PrintSucResp(ctx, *body, got.StatusCode.value_or(0));
}

}  // namespace

extern const CommandSpec kGetJobStatus{"get-job-status", "get job status", ArgRule::ExactlyOne,
                                       Bind<Options, NoFlags<Options>, Resolve, Run>};

}  // namespace xfr::commands
