#pragma once
// What the 25 operations hand back: the HTTP status and headers of the answer
// and, for the thirteen operations that return data, the decoded body. A body
// record has one field, named after the XML root element of the answer; these
// body records are also the answer shapes the XML reader decodes into. The
// response records are made from the operations table (operations.h).
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "codec/fields.h"
#include "codec/record_string.h"
#include "service/address.h"
#include "service/agent.h"
#include "service/job.h"
#include "service/operations.h"
#include "service/record_codecs.h"
#include "service/report.h"
#include "service/tunnel.h"

namespace xfr::service {

using codec::String;
using Headers = std::map<std::string, std::string>;

// ---- body records ----

struct GetAddressResponseBody {
  std::optional<GetAddressResp> ImportAddress;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(GetAddressResponseBody, ImportAddress)}; }
};

struct VerifyAddressResponseBody {
  std::optional<VerifyAddressResp> VerifyAddressResponse;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(VerifyAddressResponseBody, VerifyAddressResponse)}; }
};

struct ListAddressResponseBody {
  std::optional<ListAddressResp> ImportAddressList;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(ListAddressResponseBody, ImportAddressList)}; }
};

struct GetAgentResponseBody {
  std::optional<GetAgentResp> ImportAgent;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(GetAgentResponseBody, ImportAgent)}; }
};

struct GetAgentStatusResponseBody {
  std::optional<GetAgentStatusResp> ImportAgentStatus;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(GetAgentStatusResponseBody, ImportAgentStatus)}; }
};

struct ListAgentResponseBody {
  std::optional<ListAgentResp> ImportAgentList;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(ListAgentResponseBody, ImportAgentList)}; }
};

struct GetTunnelResponseBody {
  std::optional<GetTunnelResp> ImportTunnel;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(GetTunnelResponseBody, ImportTunnel)}; }
};

struct ListTunnelResponseBody {
  std::optional<ListTunnelResp> ImportTunnelList;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(ListTunnelResponseBody, ImportTunnelList)}; }
};

struct GetJobResponseBody {
  std::optional<GetJobResp> ImportJob;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(GetJobResponseBody, ImportJob)}; }
};

struct ListJobResponseBody {
  std::optional<ListJobResp> ImportJobList;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(ListJobResponseBody, ImportJobList)}; }
};

struct GetJobResultResponseBody {
  std::optional<GetJobResultResp> ImportJobResult;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(GetJobResultResponseBody, ImportJobResult)}; }
};

struct ListJobHistoryResponseBody {
  std::optional<ListJobHistoryResp> JobHistoryList;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(ListJobHistoryResponseBody, JobHistoryList)}; }
};

struct GetReportResponseBody {
  std::optional<GetReportResp> GetReportResponse;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(GetReportResponseBody, GetReportResponse)}; }
};

// ---- response records ----

// The name a response record goes by in failure texts ("GetJobResponse").
template <size_t N>
struct RecordName {
  char text[N];
  constexpr RecordName(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// An operation's response record: the answer's headers and status, and the
// body record for the operations that answer with data (B is NoBody for the
// others).
struct NoBody {};

template <RecordName Name, class B>
struct Response {
  static constexpr std::string_view kTypeName = Name.view();
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  std::optional<B> Body;
  static constexpr auto Fields() {
    using R = Response;
    return ::xfr::codec::FieldList{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode"),
                      XFR_FIELD(R, Body).Key("body")};
  }
};

template <RecordName Name>
struct Response<Name, NoBody> {
  static constexpr std::string_view kTypeName = Name.view();
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  static constexpr auto Fields() {
    using R = Response;
    return ::xfr::codec::FieldList{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode")};
  }
};

#define XFR_RESPONSE_RECORD(name, method, path, parameter, marker, sent, takes, body, tag) \
  using name##Response = Response<#name "Response", body>;
XFR_OPERATIONS(XFR_RESPONSE_RECORD)
#undef XFR_RESPONSE_RECORD

}  // namespace xfr::service

// The records above, whose conversions service/record_codecs.cpp makes.
#define XFR_BODY_RECORDS(X)     \
  X(GetAddressResponseBody)     \
  X(VerifyAddressResponseBody)  \
  X(ListAddressResponseBody)    \
  X(GetAgentResponseBody)       \
  X(GetAgentStatusResponseBody) \
  X(ListAgentResponseBody)      \
  X(GetTunnelResponseBody)      \
  X(ListTunnelResponseBody)     \
  X(GetJobResponseBody)         \
  X(ListJobResponseBody)        \
  X(GetJobResultResponseBody)   \
  X(ListJobHistoryResponseBody) \
  X(GetReportResponseBody)
XFR_BODY_RECORDS(XFR_EXTERN_SERVICE_RECORD_CODECS)
