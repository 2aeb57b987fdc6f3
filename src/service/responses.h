#pragma once
// What the 25 operations hand back: the HTTP status and headers of the answer
// and, for the thirteen operations that return data, the decoded body. A body
// record has one field, named after the XML root element of the answer; these
// body records are also the answer shapes the XML reader decodes into.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "codec/fields.h"
#include "codec/record_string.h"
#include "service/address.h"
#include "service/agent.h"
#include "service/job.h"
#include "service/report.h"
#include "service/tunnel.h"

namespace xfr::service {

using codec::String;
using Headers = std::map<std::string, std::string>;

// ---- body records ----

struct GetAddressResponseBody {
  std::optional<GetAddressResp> ImportAddress;
  static constexpr auto Fields() { return std::tuple{XFR_FIELD(GetAddressResponseBody, ImportAddress)}; }
};

struct VerifyAddressResponseBody {
  std::optional<VerifyAddressResp> VerifyAddressResponse;
  static constexpr auto Fields() { return std::tuple{XFR_FIELD(VerifyAddressResponseBody, VerifyAddressResponse)}; }
};

struct ListAddressResponseBody {
  std::optional<ListAddressResp> ImportAddressList;
  static constexpr auto Fields() { return std::tuple{XFR_FIELD(ListAddressResponseBody, ImportAddressList)}; }
};

struct GetAgentResponseBody {
  std::optional<GetAgentResp> ImportAgent;
  static constexpr auto Fields() { return std::tuple{XFR_FIELD(GetAgentResponseBody, ImportAgent)}; }
};

struct GetAgentStatusResponseBody {
  std::optional<GetAgentStatusResp> ImportAgentStatus;
  static constexpr auto Fields() { return std::tuple{XFR_FIELD(GetAgentStatusResponseBody, ImportAgentStatus)}; }
};

struct ListAgentResponseBody {
  std::optional<ListAgentResp> ImportAgentList;
  static constexpr auto Fields() { return std::tuple{XFR_FIELD(ListAgentResponseBody, ImportAgentList)}; }
};

struct GetTunnelResponseBody {
  std::optional<GetTunnelResp> ImportTunnel;
  static constexpr auto Fields() { return std::tuple{XFR_FIELD(GetTunnelResponseBody, ImportTunnel)}; }
};

struct ListTunnelResponseBody {
  std::optional<ListTunnelResp> ImportTunnelList;
  static constexpr auto Fields() { return std::tuple{XFR_FIELD(ListTunnelResponseBody, ImportTunnelList)}; }
};

struct GetJobResponseBody {
  std::optional<GetJobResp> ImportJob;
  static constexpr auto Fields() { return std::tuple{XFR_FIELD(GetJobResponseBody, ImportJob)}; }
};

struct ListJobResponseBody {
  std::optional<ListJobResp> ImportJobList;
  static constexpr auto Fields() { return std::tuple{XFR_FIELD(ListJobResponseBody, ImportJobList)}; }
};

struct GetJobResultResponseBody {
  std::optional<GetJobResultResp> ImportJobResult;
  static constexpr auto Fields() { return std::tuple{XFR_FIELD(GetJobResultResponseBody, ImportJobResult)}; }
};

struct ListJobHistoryResponseBody {
  std::optional<ListJobHistoryResp> JobHistoryList;
  static constexpr auto Fields() { return std::tuple{XFR_FIELD(ListJobHistoryResponseBody, JobHistoryList)}; }
};

struct GetReportResponseBody {
  std::optional<GetReportResp> GetReportResponse;
  static constexpr auto Fields() { return std::tuple{XFR_FIELD(GetReportResponseBody, GetReportResponse)}; }
};

// ---- response records ----

struct CreateAddressResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  static constexpr auto Fields() {
    using R = CreateAddressResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode")};
  }
};

struct GetAddressResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  std::optional<GetAddressResponseBody> Body;
  static constexpr auto Fields() {
    using R = GetAddressResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode"),
                      XFR_FIELD(R, Body).Key("body")};
  }
};

struct UpdateAddressResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  static constexpr auto Fields() {
    using R = UpdateAddressResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode")};
  }
};

struct DeleteAddressResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  static constexpr auto Fields() {
    using R = DeleteAddressResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode")};
  }
};

struct VerifyAddressResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  std::optional<VerifyAddressResponseBody> Body;
  static constexpr auto Fields() {
    using R = VerifyAddressResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode"),
                      XFR_FIELD(R, Body).Key("body")};
  }
};

struct ListAddressResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  std::optional<ListAddressResponseBody> Body;
  static constexpr auto Fields() {
    using R = ListAddressResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode"),
                      XFR_FIELD(R, Body).Key("body")};
  }
};

struct CreateAgentResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  static constexpr auto Fields() {
    using R = CreateAgentResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode")};
  }
};

struct GetAgentResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  std::optional<GetAgentResponseBody> Body;
  static constexpr auto Fields() {
    using R = GetAgentResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode"),
                      XFR_FIELD(R, Body).Key("body")};
  }
};

struct GetAgentStatusResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  std::optional<GetAgentStatusResponseBody> Body;
  static constexpr auto Fields() {
    using R = GetAgentStatusResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode"),
                      XFR_FIELD(R, Body).Key("body")};
  }
};

struct DeleteAgentResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  static constexpr auto Fields() {
    using R = DeleteAgentResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode")};
  }
};

struct ListAgentResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  std::optional<ListAgentResponseBody> Body;
  static constexpr auto Fields() {
    using R = ListAgentResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode"),
                      XFR_FIELD(R, Body).Key("body")};
  }
};

struct CreateTunnelResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  static constexpr auto Fields() {
    using R = CreateTunnelResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode")};
  }
};

struct GetTunnelResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  std::optional<GetTunnelResponseBody> Body;
  static constexpr auto Fields() {
    using R = GetTunnelResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode"),
                      XFR_FIELD(R, Body).Key("body")};
  }
};

struct UpdateTunnelResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  static constexpr auto Fields() {
    using R = UpdateTunnelResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode")};
  }
};

struct DeleteTunnelResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  static constexpr auto Fields() {
    using R = DeleteTunnelResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode")};
  }
};

struct ListTunnelResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  std::optional<ListTunnelResponseBody> Body;
  static constexpr auto Fields() {
    using R = ListTunnelResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode"),
                      XFR_FIELD(R, Body).Key("body")};
  }
};

struct CreateJobResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  static constexpr auto Fields() {
    using R = CreateJobResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode")};
  }
};

struct GetJobResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  std::optional<GetJobResponseBody> Body;
  static constexpr auto Fields() {
    using R = GetJobResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode"),
                      XFR_FIELD(R, Body).Key("body")};
  }
};

struct UpdateJobResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  static constexpr auto Fields() {
    using R = UpdateJobResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode")};
  }
};

struct DeleteJobResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  static constexpr auto Fields() {
    using R = DeleteJobResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode")};
  }
};

struct ListJobResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  std::optional<ListJobResponseBody> Body;
  static constexpr auto Fields() {
    using R = ListJobResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode"),
                      XFR_FIELD(R, Body).Key("body")};
  }
};

struct GetJobResultResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  std::optional<GetJobResultResponseBody> Body;
  static constexpr auto Fields() {
    using R = GetJobResultResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode"),
                      XFR_FIELD(R, Body).Key("body")};
  }
};

struct ListJobHistoryResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  std::optional<ListJobHistoryResponseBody> Body;
  static constexpr auto Fields() {
    using R = ListJobHistoryResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode"),
                      XFR_FIELD(R, Body).Key("body")};
  }
};

struct CreateReportResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  static constexpr auto Fields() {
    using R = CreateReportResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode")};
  }
};

struct GetReportResponse {
  std::optional<service::Headers> Headers;
  std::optional<int32_t> StatusCode;
  std::optional<GetReportResponseBody> Body;
  static constexpr auto Fields() {
    using R = GetReportResponse;
    return std::tuple{XFR_FIELD(R, Headers).Key("headers"), XFR_FIELD(R, StatusCode).Key("statusCode"),
                      XFR_FIELD(R, Body).Key("body")};
  }
};

}  // namespace xfr::service
