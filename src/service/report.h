#pragma once
// Report records: the summary of one run of a job.
#include <cstdint>
#include <optional>
#include <string>

#include "codec/fields.h"
#include "codec/record_string.h"
#include "service/record_codecs.h"

namespace xfr::service {

using codec::String;

struct CreateReportInfo {
  std::optional<std::string> JobName;
  std::optional<int32_t> RuntimeId;
  std::optional<std::string> Version;
  static constexpr auto Fields() {
    using R = CreateReportInfo;
    return ::xfr::codec::FieldList{XFR_FIELD(R, JobName), XFR_FIELD(R, RuntimeId), XFR_FIELD(R, Version)};
  }
};

struct GetReportResp {
  std::optional<int64_t> CopiedCount;
  std::optional<std::string> ErrorMessage;
  std::optional<int64_t> FailedCount;
  std::optional<std::string> FailedListPrefix;
  std::optional<std::string> JobCreateTime;
  std::optional<std::string> JobEndTime;
  std::optional<std::string> JobExecuteTime;
  std::optional<std::string> ReportCreateTime;
  std::optional<std::string> ReportEndTime;
  std::optional<int64_t> SkippedCount;
  std::optional<std::string> SkippedListPrefix;
  std::optional<std::string> Status;
  std::optional<int64_t> TotalCount;
  std::optional<std::string> TotalListPrefix;
  static constexpr auto Fields() {
    using R = GetReportResp;
    return ::xfr::codec::FieldList{XFR_FIELD(R, CopiedCount),      XFR_FIELD(R, ErrorMessage),
                      XFR_FIELD(R, FailedCount),      XFR_FIELD(R, FailedListPrefix),
                      XFR_FIELD(R, JobCreateTime),    XFR_FIELD(R, JobEndTime),
                      XFR_FIELD(R, JobExecuteTime),   XFR_FIELD(R, ReportCreateTime),
                      XFR_FIELD(R, ReportEndTime),    XFR_FIELD(R, SkippedCount),
                      XFR_FIELD(R, SkippedListPrefix), XFR_FIELD(R, Status),
                      XFR_FIELD(R, TotalCount),       XFR_FIELD(R, TotalListPrefix)};
  }
};

// ---- requests ----

struct CreateReportRequest {
  std::optional<CreateReportInfo> CreateReport;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(CreateReportRequest, CreateReport)}; }
  // Checks the nested records, first failure thrown as xfr::Error.
  void Validate() const;
};

struct GetReportRequest {
  std::optional<int32_t> RuntimeId;
  std::optional<std::string> Version;
  static constexpr auto Fields() {
    using R = GetReportRequest;
    return ::xfr::codec::FieldList{XFR_FIELD(R, RuntimeId).Key("runtimeId"), XFR_FIELD(R, Version).Key("version")};
  }
};

}  // namespace xfr::service

// The records above, whose conversions service/record_codecs.cpp makes.
#define XFR_REPORT_RECORDS(X) \
  X(CreateReportInfo)         \
  X(GetReportResp)            \
  X(CreateReportRequest)      \
  X(GetReportRequest)
XFR_REPORT_RECORDS(XFR_EXTERN_SERVICE_RECORD_CODECS)

// Those of them that commands print whole.
#define XFR_REPORT_PRINTED_RECORDS(X) X(GetReportResp)
XFR_REPORT_PRINTED_RECORDS(XFR_EXTERN_SERVICE_RECORD_JSON)
