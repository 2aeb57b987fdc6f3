#include "commands/job_summary.h"

#include <cstdio>
#include <utility>

#include "commands/job_runs.h"

namespace xfr::commands {
namespace job_summary {
namespace {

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
                                              const std::string& job, const std::string& state,
                                              LookRules rules) {
  if (const char* word = WordWithoutRunData(state)) return GetJobStatusRespBody{.Status = word};
  const bool doing = state == "IMPORT_JOB_DOING";
  if (!doing && state != "IMPORT_JOB_FINISHED") {
    if (rules.RunOfWordlessState) LatestRun(client, user, job);
    return std::nullopt;
  }
  if (doing && rules.DoingWithoutRun) {
    const std::optional<service::JobHistory> run = LatestRunIfAny(client, user, job);
    return run ? FromRun("doing", *run) : GetJobStatusRespBody{.Status = "doing"};
  }
  const service::JobHistory run = LatestRun(client, user, job);
  if (doing) return FromRun("doing", run);
  if (run.FailedCount.value_or(0) <= 0) return FromRun("succeed", run);
  GetJobStatusRespBody b = FromRun("failed", run);
  b.Retryable = FailuresRetryable(client, user, job, run);
  return b;
}

}  // namespace
}  // namespace job_summary

JobLook LookAtJob(service::Client& client, const std::string& user, const std::string& job,
                  LookRules rules) {
  auto got = CallService("GetJobErr",
                         [&] { return client.GetJob(user, job, service::GetJobRequest{}); });
  if (!got.Body || !got.Body->ImportJob || !got.Body->ImportJob->Status) {
    throw cli::ErrorfPlus("the service's answer carries no state of job " + job, "GetJobErr");
  }
  JobLook look;
  look.State = *got.Body->ImportJob->Status;
  look.StatusCode = got.StatusCode.value_or(0);
  look.Summary = job_summary::Summarize(client, user, job, look.State, rules);
  return look;
}

}  // namespace xfr::commands
