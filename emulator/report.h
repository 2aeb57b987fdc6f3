#pragma once
// A run's report: what CreateReport files, and what a job created with
// CreateReport true gets by itself when one of its runs ends.
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/value.h"

namespace xfr::emulator {

inline constexpr std::string_view kReportKind = "report";

// Reports are kept under the job's version and the run number: GetReport
// names no job.
std::string ReportKey(const std::string& version, int64_t runtime_id);
std::string ReportPrefix(const std::string& version);

// Whether the run of a history entry has ended (finished, failed, closed or
// interrupted); only ended runs have reports.
bool RunEnded(const codec::Value& run);

// The report of `run` (a history entry of `job`), as it is stored.
codec::Value MakeReport(const codec::Value& job, const codec::Value& run);

}  // namespace xfr::emulator
