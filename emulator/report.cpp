/*
 * Derives a run's report from its history entry in one go, so that a report is already "Finished"
 * when it is made, and builds the key it is kept under.
 */
#include "report.h"

#include "codec/convert.h"
#include "codec/fields.h"
#include "service/records.h"
#include "util.h"
#include "values.h"

namespace xfr::emulator {

using codec::Value;

// The newline ends the version, so a search for "v1" does not find the reports of "v10".
std::string ReportPrefix(const std::string& version) { return version + "\n"; }

std::string ReportKey(const std::string& version, int64_t runtime_id) {
  return ReportPrefix(version) + std::to_string(runtime_id);
}

bool RunEnded(const Value& run) {
  // A missing state counts as not ended, and so does "Suspended", since such a run may go on.
  auto s = TextAt(run, {"RuntimeState"}).value_or("");
  return s == "Finished" || s == "Failed" || s == "Closed" || s == "Interrupted";
}

Value MakeReport(const Value& job, const Value& run) {
  service::JobHistory h{};
  codec::Convert(run, h);
  const std::string base = "report/" + h.Name.value_or("") + "/" + h.RuntimeId.value_or("") + "/";
  service::GetReportResp r;
  r.CopiedCount = h.CopiedCount.value_or(0);
  r.ErrorMessage = h.Message.value_or("");
  r.FailedCount = h.FailedCount.value_or(0);
  r.FailedListPrefix = base + "failed/";
  r.JobCreateTime = TextAt(job, {"CreateTime"});
  r.JobEndTime = h.EndTime;
  r.JobExecuteTime = h.StartTime;
  // One reading of the clock serves both fields, so they cannot differ.
  r.ReportCreateTime = r.ReportEndTime = NowText();
  r.SkippedCount = h.SkippedCount.value_or(0);
  r.SkippedListPrefix = base + "skipped/";
  r.Status = "Finished";
  r.TotalCount = h.TotalCount.value_or(0);
  r.TotalListPrefix = base + "total/";
  return codec::ToValue(r);
}

}  // namespace xfr::emulator
