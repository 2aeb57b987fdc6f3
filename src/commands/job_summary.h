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
    return std::tuple{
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

// GetJob, then the run data the state needs. Failures come back tagged with
// the failing call's code ("GetJobErr", "ListHistoryErr", "HistoryIsEmpty",
// "ConvertErr", "GetJobResultErr").
JobLook LookAtJob(service::Client& client, const std::string& user, const std::string& job);

}  // namespace xfr::commands
