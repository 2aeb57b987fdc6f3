#pragma once
// The two steps get-job-status and retry-job share: reading a job's latest run
// from its history, and the result of one run.
#include "commands/command.h"

namespace xfr::commands {

// The newest entry of the job's run history (a page of one), nullopt for an
// empty page. `marker` is sent only when given.
inline std::optional<service::JobHistory> LatestRunIfAny(
    service::Client& client, const std::string& user, const std::string& job,
    const std::optional<std::string>& marker = std::nullopt) {
  service::ListJobHistoryRequest request{.Count = 1, .Marker = marker};
  auto page =
      CallService("ListHistoryErr", [&] { return client.ListJobHistory(user, job, request); });
  if (!page.Body || !page.Body->JobHistoryList || !page.Body->JobHistoryList->JobHistory ||
      page.Body->JobHistoryList->JobHistory->empty()) {
    return std::nullopt;
  }
  return page.Body->JobHistoryList->JobHistory->front();
}

// As LatestRunIfAny, where a run must exist: an empty page fails
// "HistoryIsEmpty" with an empty message.
inline service::JobHistory LatestRun(service::Client& client, const std::string& user,
                                     const std::string& job,
                                     const std::optional<std::string>& marker = std::nullopt) {
  std::optional<service::JobHistory> run = LatestRunIfAny(client, user, job, marker);
  if (!run) throw cli::ErrorfPlus(nullptr, "HistoryIsEmpty");
  return *std::move(run);
}

// The outcome of one run of the job; an answer without one reads as an empty
// record, which is not ready to retry.
inline service::GetJobResultResp ResultOfRun(service::Client& client, const std::string& user,
                                             const std::string& job,
                                             std::optional<int32_t> runtime_id) {
  service::GetJobResultRequest request{.RuntimeId = runtime_id};
  auto resp =
      CallService("GetJobResultErr", [&] { return client.GetJobResult(user, job, request); });
  return resp.Body ? resp.Body->ImportJobResult.value_or(service::GetJobResultResp{})
                   : service::GetJobResultResp{};
}

// The run id travels as text in the history: one that is not a number fails
// "ConvertErr".
inline std::optional<int32_t> RuntimeIdOf(const service::JobHistory& run) {
  return cli::StrconvInt32(run.RuntimeId.value_or(""));
}

}  // namespace xfr::commands
