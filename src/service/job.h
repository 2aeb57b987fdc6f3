/*
 * Models jobs as plain records of optional members, from filter rules up to whole requests and
 * answers, with Fields() telling the codec which members a record has. Records are defined
 * innermost first, because std::optional needs its type to be complete. Validate is declared on
 * several records that hold others and takes part when the client's EnableValidate is on. The
 * macro lists at the end have to name a record before its conversions, or its JSON printing, are
 * declared.
 */
#pragma once
// Job records: one migration from a source address to a destination address,
// its settings, the outcome of its runs and its run history.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/fields.h"
#include "codec/record_string.h"
#include "service/record_codecs.h"

namespace xfr::service {

using codec::String;

struct Audit {
  std::optional<std::string> LogMode;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(Audit, LogMode)}; }
};

// Capital "W" and a 64-bit task rate: the tunnel's TunnelQos differs on both.
struct ImportQos {
  // Both limits are optional on their own, so one can be given without the other, and absent is
  // not the same as 0.
  std::optional<int64_t> MaxBandWidth;
  std::optional<int64_t> MaxImportTaskQps;
  static constexpr auto Fields() {
    return ::xfr::codec::FieldList{XFR_FIELD(ImportQos, MaxBandWidth), XFR_FIELD(ImportQos, MaxImportTaskQps)};
  }
};

// The two cron expressions are held as text and are not parsed here, so a malformed one is not
// noticed by this record. The three members are independent: a start expression can be present
// without a suspend expression or a count.
struct ScheduleRule {
  std::optional<int64_t> MaxScheduleCount;
  std::optional<std::string> StartCronExpression;
  std::optional<std::string> SuspendCronExpression;
  static constexpr auto Fields() {
    using R = ScheduleRule;
    return ::xfr::codec::FieldList{XFR_FIELD(R, MaxScheduleCount), XFR_FIELD(R, StartCronExpression),
                      XFR_FIELD(R, SuspendCronExpression)};
  }
};

// Each flag has three states: absent, false and true. Code that fills the record should leave a
// flag absent when the user did not set it, rather than write false.
struct FileTypeFilters {
  std::optional<bool> ExcludeDir;
  std::optional<bool> ExcludeSymlink;
  static constexpr auto Fields() {
    return ::xfr::codec::FieldList{XFR_FIELD(FileTypeFilters, ExcludeDir), XFR_FIELD(FileTypeFilters, ExcludeSymlink)};
  }
};

struct KeyFilterItem {
  // An absent list and an empty list are different values here. The patterns are plain strings
  // that are not compiled in this record.
  std::optional<std::vector<std::string>> Regex;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(KeyFilterItem, Regex)}; }
};

// Excludes and Includes share one type, so nothing but the member name tells them apart; swapping
// them compiles and reverses the meaning of the filter.
struct KeyFilters {
  std::optional<KeyFilterItem> Excludes;
  std::optional<KeyFilterItem> Includes;
  static constexpr auto Fields() {
    return ::xfr::codec::FieldList{XFR_FIELD(KeyFilters, Excludes), XFR_FIELD(KeyFilters, Includes)};
  }
  // Checks the nested records, first failure thrown as xfr::Error.
  void Validate() const;
};

// Both ends are text, and the record neither parses them nor compares their order. Either may be
// absent, which leaves that end unstated.
struct TimeFilter {
  std::optional<std::string> EndTime;
  std::optional<std::string> StartTime;
  static constexpr auto Fields() {
    return ::xfr::codec::FieldList{XFR_FIELD(TimeFilter, EndTime), XFR_FIELD(TimeFilter, StartTime)};
  }
};

struct LastModifyFilterItem {
  // The singular name holds a list, so one item can carry several time ranges. The type is written
  // service::TimeFilter because the member has the same name, and an unqualified use would change
  // its meaning inside the struct.
  std::optional<std::vector<service::TimeFilter>> TimeFilter;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(LastModifyFilterItem, TimeFilter)}; }
  // Checks the nested records, first failure thrown as xfr::Error.
  void Validate() const;
};

// Mirrors KeyFilters, with lists of time ranges in place of lists of patterns. Note the spelling:
// this record says "Modified", its item type says "Modify", and the macro list below has to use
// both exactly as they stand.
struct LastModifiedFilters {
  std::optional<LastModifyFilterItem> Excludes;
  std::optional<LastModifyFilterItem> Includes;
  static constexpr auto Fields() {
    return ::xfr::codec::FieldList{XFR_FIELD(LastModifiedFilters, Excludes), XFR_FIELD(LastModifiedFilters, Includes)};
  }
  // Checks the nested records, first failure thrown as xfr::Error.
  void Validate() const;
};

// Gathers the three kinds of filter, each of which may be absent. A key pattern of a new job thus
// sits at CreateJobInfo.FilterRule, then KeyFilters, Includes, Regex, with an optional to test at
// each of those levels before it is read.
struct FilterRule {
  std::optional<service::FileTypeFilters> FileTypeFilters;
  std::optional<service::KeyFilters> KeyFilters;
  std::optional<service::LastModifiedFilters> LastModifiedFilters;
  static constexpr auto Fields() {
    using R = FilterRule;
    return ::xfr::codec::FieldList{XFR_FIELD(R, FileTypeFilters), XFR_FIELD(R, KeyFilters), XFR_FIELD(R, LastModifiedFilters)};
  }
  // Checks the nested records, first failure thrown as xfr::Error.
  void Validate() const;
};

// The settings of a new job.
struct CreateJobInfo {
  std::optional<bool> AppendableToNormal;
  // The service:: prefix is needed wherever a member bears the name of its own type, as here and
  // for FilterRule, ImportQos and ScheduleRule. Without it the name would mean the type first and
  // the member afterwards, which C++ does not allow in one class.
  std::optional<service::Audit> Audit;
  std::optional<bool> ConvertSymlinkTarget;
  std::optional<bool> CreateReport;
  std::optional<std::string> DestAddress;
  std::optional<bool> EnableMultiVersioning;
  std::optional<service::FilterRule> FilterRule;
  std::optional<service::ImportQos> ImportQos;
  std::optional<std::string> Name;
  std::optional<std::string> OverwriteMode;
  std::optional<std::string> ParentVersion;  // version of the job this one was derived from
  std::optional<service::ScheduleRule> ScheduleRule;
  std::optional<std::string> SrcAddress;
  std::optional<std::string> Tags;
  std::optional<std::string> TargetStorageClass;
  std::optional<std::string> TransferMode;
  std::optional<bool> WithLastModifyTime;
  std::optional<bool> WithStorageClass;
  static constexpr auto Fields() {
    using R = CreateJobInfo;
    return ::xfr::codec::FieldList{XFR_FIELD(R, AppendableToNormal), XFR_FIELD(R, Audit),
                      XFR_FIELD(R, ConvertSymlinkTarget), XFR_FIELD(R, CreateReport),
                      XFR_FIELD(R, DestAddress), XFR_FIELD(R, EnableMultiVersioning),
                      XFR_FIELD(R, FilterRule), XFR_FIELD(R, ImportQos),
                      XFR_FIELD(R, Name), XFR_FIELD(R, OverwriteMode),
                      XFR_FIELD(R, ParentVersion), XFR_FIELD(R, ScheduleRule),
                      XFR_FIELD(R, SrcAddress), XFR_FIELD(R, Tags),
                      XFR_FIELD(R, TargetStorageClass), XFR_FIELD(R, TransferMode),
                      XFR_FIELD(R, WithLastModifyTime), XFR_FIELD(R, WithStorageClass)};
  }
  // Checks the nested records, first failure thrown as xfr::Error.
  void Validate() const;
};

// One job as the service reports it.
struct GetJobResp {
  // The 18 settings of CreateJobInfo recur here with the same names and types, along with six
  // values that creation does not take: CreateTime, ModifyTime, Owner, ParentName, Status and
  // Version. The two records share no base, so a setting added to one has to be added to the other
  // by hand.
  std::optional<bool> AppendableToNormal;
  std::optional<service::Audit> Audit;
  std::optional<bool> ConvertSymlinkTarget;
  std::optional<bool> CreateReport;
  std::optional<std::string> CreateTime;
  std::optional<std::string> DestAddress;
  std::optional<bool> EnableMultiVersioning;
  std::optional<service::FilterRule> FilterRule;
  std::optional<service::ImportQos> ImportQos;
  std::optional<std::string> ModifyTime;
  std::optional<std::string> Name;
  std::optional<std::string> OverwriteMode;
  std::optional<std::string> Owner;
  std::optional<std::string> ParentName;
  std::optional<std::string> ParentVersion;
  std::optional<service::ScheduleRule> ScheduleRule;
  std::optional<std::string> SrcAddress;
  // Free text in this record; UpdateJobInfo has a member of the same name, but there it is a
  // request for a state and not a report of one.
  std::optional<std::string> Status;
  std::optional<std::string> Tags;
  std::optional<std::string> TargetStorageClass;
  std::optional<std::string> TransferMode;
  std::optional<std::string> Version;
  std::optional<bool> WithLastModifyTime;
  std::optional<bool> WithStorageClass;
  static constexpr auto Fields() {
    using R = GetJobResp;
    return ::xfr::codec::FieldList{XFR_FIELD(R, AppendableToNormal), XFR_FIELD(R, Audit),
                      XFR_FIELD(R, ConvertSymlinkTarget), XFR_FIELD(R, CreateReport),
                      XFR_FIELD(R, CreateTime), XFR_FIELD(R, DestAddress),
                      XFR_FIELD(R, EnableMultiVersioning), XFR_FIELD(R, FilterRule),
                      XFR_FIELD(R, ImportQos), XFR_FIELD(R, ModifyTime),
                      XFR_FIELD(R, Name), XFR_FIELD(R, OverwriteMode),
                      XFR_FIELD(R, Owner), XFR_FIELD(R, ParentName),
                      XFR_FIELD(R, ParentVersion), XFR_FIELD(R, ScheduleRule),
                      XFR_FIELD(R, SrcAddress), XFR_FIELD(R, Status),
                      XFR_FIELD(R, Tags), XFR_FIELD(R, TargetStorageClass),
                      XFR_FIELD(R, TransferMode), XFR_FIELD(R, Version),
                      XFR_FIELD(R, WithLastModifyTime), XFR_FIELD(R, WithStorageClass)};
  }
};

// Carries a new rate limit, a new state or both. The other settings of CreateJobInfo have no place
// here, so this record cannot change them.
struct UpdateJobInfo {
  std::optional<service::ImportQos> ImportQos;
  std::optional<std::string> Status;  // the state the job is to move to
  static constexpr auto Fields() {
    return ::xfr::codec::FieldList{XFR_FIELD(UpdateJobInfo, ImportQos), XFR_FIELD(UpdateJobInfo, Status)};
  }
  // Checks the nested records, first failure thrown as xfr::Error.
  void Validate() const;
};

// The outcome of one run of a job.
struct GetJobResultResp {
  std::optional<std::string> AddressType;
  // The counters are 64-bit and optional, so a missing counter has to be told apart from a zero
  // before any arithmetic. Copied, skipped and total each have a count and a size, while failed
  // has a count alone.
  std::optional<int64_t> CopiedObjectCount;
  std::optional<int64_t> CopiedObjectSize;
  std::optional<int64_t> FailedObjectCount;
  std::optional<std::string> InvAccessId;
  std::optional<std::string> InvAccessSecret;
  std::optional<std::string> InvBucket;
  std::optional<std::string> InvDomain;
  std::optional<std::string> InvLocation;
  std::optional<std::string> InvPath;
  std::optional<std::string> InvRegionId;
  std::optional<std::string> ReadyRetry;  // "Ready", "NoNeed" or another text
  std::optional<int64_t> SkippedObjectCount;
  std::optional<int64_t> SkippedObjectSize;
  std::optional<int64_t> TotalObjectCount;
  std::optional<int64_t> TotalObjectSize;
  std::optional<std::string> Version;
  static constexpr auto Fields() {
    using R = GetJobResultResp;
    return ::xfr::codec::FieldList{XFR_FIELD(R, AddressType),       XFR_FIELD(R, CopiedObjectCount),
                      XFR_FIELD(R, CopiedObjectSize),  XFR_FIELD(R, FailedObjectCount),
                      XFR_FIELD(R, InvAccessId),       XFR_FIELD(R, InvAccessSecret),
                      XFR_FIELD(R, InvBucket),         XFR_FIELD(R, InvDomain),
                      XFR_FIELD(R, InvLocation),       XFR_FIELD(R, InvPath),
                      XFR_FIELD(R, InvRegionId),       XFR_FIELD(R, ReadyRetry),
                      XFR_FIELD(R, SkippedObjectCount), XFR_FIELD(R, SkippedObjectSize),
                      XFR_FIELD(R, TotalObjectCount),  XFR_FIELD(R, TotalObjectSize),
                      XFR_FIELD(R, Version)};
  }
};

// One entry of a job's run history. RuntimeId is text here, unlike in requests.
struct JobHistory {
  std::optional<std::string> CommitId;
  // The same kinds of totals as in GetJobResultResp but under shorter names, CopiedCount against
  // CopiedObjectCount, so code written for one record does not fit the other.
  std::optional<int64_t> CopiedCount;
  std::optional<int64_t> CopiedSize;
  std::optional<std::string> EndTime;
  std::optional<int64_t> FailedCount;
  std::optional<std::string> JobVersion;
  std::optional<std::string> ListStatus;
  std::optional<std::string> Message;
  std::optional<std::string> Name;
  std::optional<std::string> Operator;
  // To ask for this run again, the text has to be turned into a number first: "42" here becomes 42
  // in GetJobResultRequest or ListJobHistoryRequest, whose RuntimeId is an int32_t.
  std::optional<std::string> RuntimeId;
  std::optional<std::string> RuntimeState;
  std::optional<int64_t> SkippedCount;
  std::optional<int64_t> SkippedSize;
  std::optional<std::string> StartTime;
  std::optional<std::string> Status;
  std::optional<int64_t> TotalCount;
  std::optional<int64_t> TotalSize;
  static constexpr auto Fields() {
    using R = JobHistory;
    return ::xfr::codec::FieldList{XFR_FIELD(R, CommitId),    XFR_FIELD(R, CopiedCount),  XFR_FIELD(R, CopiedSize),
                      XFR_FIELD(R, EndTime),     XFR_FIELD(R, FailedCount),  XFR_FIELD(R, JobVersion),
                      XFR_FIELD(R, ListStatus),  XFR_FIELD(R, Message),      XFR_FIELD(R, Name),
                      XFR_FIELD(R, Operator),    XFR_FIELD(R, RuntimeId),    XFR_FIELD(R, RuntimeState),
                      XFR_FIELD(R, SkippedCount), XFR_FIELD(R, SkippedSize), XFR_FIELD(R, StartTime),
                      XFR_FIELD(R, Status),      XFR_FIELD(R, TotalCount),   XFR_FIELD(R, TotalSize)};
  }
};

struct ListJobResp {
  // ReadListPage hands these records to its sink and leaves the list absent, so an absent list
  // after that call does not mean an empty page. ReadAnswer fills it as usual.
  std::optional<std::vector<GetJobResp>> ImportJob;
  // Has the type of ListJobRequest::Marker, so it can be passed on unchanged to ask for the page
  // that follows.
  std::optional<std::string> NextMarker;
  std::optional<bool> Truncated;
  static constexpr auto Fields() {
    using R = ListJobResp;
    return ::xfr::codec::FieldList{XFR_FIELD(R, ImportJob), XFR_FIELD(R, NextMarker), XFR_FIELD(R, Truncated)};
  }
};

// Truncated is text in the history listing ("true"/"false" as the service wrote it).
struct ListJobHistoryResp {
  // Unlike the job list, the history has no ReadListPage instance in answer.cpp, so a page of it
  // is read as a whole and its entries stay in this member.
  std::optional<std::vector<service::JobHistory>> JobHistory;
  std::optional<std::string> NextMarker;
  // Compare the text itself: a present "false" still makes the optional test as true.
  std::optional<std::string> Truncated;
  static constexpr auto Fields() {
    using R = ListJobHistoryResp;
    return ::xfr::codec::FieldList{XFR_FIELD(R, JobHistory), XFR_FIELD(R, NextMarker), XFR_FIELD(R, Truncated)};
  }
};

// ---- requests ----

struct CreateJobRequest {
  // The same member name stands for different types across the requests and answers: one
  // CreateJobInfo here, one UpdateJobInfo in UpdateJobRequest and a list of GetJobResp in
  // ListJobResp.
  std::optional<CreateJobInfo> ImportJob;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(CreateJobRequest, ImportJob)}; }
};

struct UpdateJobRequest {
  std::optional<UpdateJobInfo> ImportJob;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(UpdateJobRequest, ImportJob)}; }
};

struct DeleteJobRequest {
  // Absent leaves the choice unstated, which is not the same value as an explicit false.
  std::optional<bool> ForceDelete;
  // The job requests below CreateJobRequest and UpdateJobRequest rename their entries with Key,
  // changing just the first letter to lower case: ForceDelete becomes "forceDelete". A new member
  // needs its own Key to follow suit.
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(DeleteJobRequest, ForceDelete).Key("forceDelete")}; }
};

struct GetJobRequest {
  std::optional<std::string> ByVersion;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(GetJobRequest, ByVersion).Key("byVersion")}; }
};

struct GetJobResultRequest {
  // A 32-bit number here, so a run id taken from JobHistory has to fit that range once converted.
  std::optional<int32_t> RuntimeId;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(GetJobResultRequest, RuntimeId).Key("runtimeId")}; }
};

// The four members are independent and optional. Count is signed and not range-checked by this
// record, so a zero or negative number is carried as given.
struct ListJobRequest {
  std::optional<bool> All;
  std::optional<int32_t> Count;
  std::optional<std::string> Marker;
  std::optional<std::string> ParentName;
  static constexpr auto Fields() {
    using R = ListJobRequest;
    return ::xfr::codec::FieldList{XFR_FIELD(R, All).Key("all"), XFR_FIELD(R, Count).Key("count"),
                      XFR_FIELD(R, Marker).Key("marker"), XFR_FIELD(R, ParentName).Key("parentName")};
  }
};

struct ListJobHistoryRequest {
  std::optional<int32_t> Count;
  std::optional<std::string> Marker;
  // Optional, so a history request can be made with or without naming one run.
  std::optional<int32_t> RuntimeId;
  static constexpr auto Fields() {
    using R = ListJobHistoryRequest;
    return ::xfr::codec::FieldList{XFR_FIELD(R, Count).Key("count"), XFR_FIELD(R, Marker).Key("marker"),
                      XFR_FIELD(R, RuntimeId).Key("runtimeId")};
  }
};

}  // namespace xfr::service

// The records above, whose conversions service/record_codecs.cpp makes.
#define XFR_JOB_RECORDS(X) \
  X(Audit)                 \
  X(ImportQos)             \
  X(ScheduleRule)          \
  X(FileTypeFilters)       \
  X(KeyFilterItem)         \
  X(KeyFilters)            \
  X(TimeFilter)            \
  X(LastModifyFilterItem)  \
  X(LastModifiedFilters)   \
  X(FilterRule)            \
  X(CreateJobInfo)         \
  X(GetJobResp)            \
  X(UpdateJobInfo)         \
  X(GetJobResultResp)      \
  X(JobHistory)            \
  X(ListJobResp)           \
  X(ListJobHistoryResp)    \
  X(CreateJobRequest)      \
  X(UpdateJobRequest)      \
  X(DeleteJobRequest)      \
  X(GetJobRequest)         \
  X(GetJobResultRequest)   \
  X(ListJobRequest)        \
  X(ListJobHistoryRequest)
// Expands the list once to declare the conversions of the records named in it. A record defined
// above but left out of the list gets no declaration here; one that commands print whole has to be
// in the printed list as well.
XFR_JOB_RECORDS(XFR_EXTERN_SERVICE_RECORD_CODECS)

// Those of them that commands print whole.
#define XFR_JOB_PRINTED_RECORDS(X) \
  X(GetJobResp)                    \
  X(GetJobResultResp)              \
  X(ListJobHistoryResp)
XFR_JOB_PRINTED_RECORDS(XFR_EXTERN_SERVICE_RECORD_JSON)
