#pragma once
// The compact record of a job's state and progress that get-job-status prints
// and wait-job follows: the service's state condensed to a short word, and the
// counters and progress of the latest run.
#include <cstdint>
#include <optional>
#include <string>

#include "codec/fields.h"
#include "service/client.h"

namespace xfr::commands {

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
    return ::xfr::codec::FieldList{
        XFR_FIELD(R, Status),        XFR_FIELD(R, Retryable),   XFR_FIELD(R, TotalCount),
        XFR_FIELD(R, TotalSize),     XFR_FIELD(R, CopiedCount), XFR_FIELD(R, CopiedSize),
        XFR_FIELD(R, SkippedCount),  XFR_FIELD(R, SkippedSize), XFR_FIELD(R, FailedCount),
        XFR_FIELD(R, CountProgress), XFR_FIELD(R, SizeProgress)};
  }
};

// One look at the job: the service's state, the status code of its GetJob
// answer and the summary (nullopt for a state there is no word for).
struct JobLook {
  std::string State;
  int32_t StatusCode = 0;
  std::optional<GetJobStatusRespBody> Summary;
};

// Where get-job-status and wait-job look differently.
struct LookRules {
  // Read the latest run also for a state there is no word for. get-job-status
  // does, so that its history failures surface for every state that is not
  // summarised without run data; wait-job does not, since it shows such a
  // state by its own name and needs no run data for it.
  bool RunOfWordlessState = false;
  // A job that is doing but has no run in its history yet (the moment after
  // it was started) reads "doing" without run data instead of failing
  // "HistoryIsEmpty": a waiter looks again, a single look has nothing to show.
  bool DoingWithoutRun = false;
};

// GetJob, then the run data the state needs. Failures come back tagged with
// the failing call's code ("GetJobErr", "ListHistoryErr", "HistoryIsEmpty",
// "ConvertErr", "GetJobResultErr").
JobLook LookAtJob(service::Client& client, const std::string& user, const std::string& job,
                  LookRules rules = {});

}  // namespace xfr::commands
