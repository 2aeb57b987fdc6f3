#pragma once
// The service's 25 operations, each described once. A row names the action,
// its HTTP method, its path, the path parameter that follows the path (what
// it names, for refusals; "" when there is none), the marker that follows the
// parameter and goes into the query (the gateway folds it in), how the request
// record is sent (Body: as the XML body; Query: as query parameters; None:
// there is no request record), what the typed methods take after the user id
// (Name: the path parameter; Req: the request record; NameReq: both), the
// response's body record (NoBody for the
// operations that answer with no data) and the error tag that commands give a
// failed call.
//
// The typed client (client.h) is made from this table: for a row Name it has
// Name##Answer (the answer as it came), Name##WithOptions and Name, taking the
// user id, then the path parameter when there is one, then a Name##Request
// when the request is sent, and answering Name##Response. A new operation is
// one row here, its request and body records, and its emulator handler.
#include <string_view>

#define XFR_OPERATIONS(X)                                                                                \
  /* name            method    path            parameter        marker        sent   takes    body record              error tag */ \
  X(CreateAddress,   "POST",   "/address",     "",              "",           Body,  Req,     NoBody,                  "CreateAddressErr")  \
  X(GetAddress,      "GET",    "/address/",    "address name",  "",           None,  Name,    GetAddressResponseBody,  "GetAddressErr")     \
  X(UpdateAddress,   "PUT",    "/address/",    "address name",  "",           Body,  NameReq, NoBody,                  "UpdateAddressErr")  \
  X(DeleteAddress,   "DELETE", "/address/",    "address name",  "",           None,  Name,    NoBody,                  "DeleteAddressErr")  \
  X(VerifyAddress,   "GET",    "/address/",    "address name",  "?verify",    None,  Name,    VerifyAddressResponseBody, "VerifyAddressErr") \
  X(ListAddress,     "GET",    "/addresslist", "",              "",           Query, Req,     ListAddressResponseBody, "ListAddressErr")    \
  X(CreateAgent,     "POST",   "/agent",       "",              "",           Body,  Req,     NoBody,                  "CreateAgentErr")    \
  X(GetAgent,        "GET",    "/agent/",      "agent name",    "",           None,  Name,    GetAgentResponseBody,    "GetAgentErr")       \
  X(GetAgentStatus,  "GET",    "/agent/",      "agent name",    "?status",    None,  Name,    GetAgentStatusResponseBody, "GetAgentStatusErr") \
  X(DeleteAgent,     "DELETE", "/agent/",      "agent name",    "",           None,  Name,    NoBody,                  "DeleteAgentErr")    \
  X(ListAgent,       "GET",    "/agentlist",   "",              "",           Query, Req,     ListAgentResponseBody,   "ListAgentErr")      \
  X(CreateTunnel,    "POST",   "/tunnel",      "",              "",           Body,  Req,     NoBody,                  "CreateTunnelErr")   \
  X(GetTunnel,       "GET",    "/tunnel/",     "tunnel id",     "",           None,  Name,    GetTunnelResponseBody,   "GetTunnelErr")      \
  X(UpdateTunnel,    "PUT",    "/tunnel/",     "tunnel id",     "",           Body,  NameReq, NoBody,                  "UpdateTunnelErr")   \
  X(DeleteTunnel,    "DELETE", "/tunnel/",     "tunnel id",     "",           None,  Name,    NoBody,                  "DeleteTunnelErr")   \
  X(ListTunnel,      "GET",    "/tunnellist",  "",              "",           Query, Req,     ListTunnelResponseBody,  "ListTunnelErr")     \
  X(CreateJob,       "POST",   "/job",         "",              "",           Body,  Req,     NoBody,                  "CreateJobErr")      \
  X(GetJob,          "GET",    "/job/",        "job name",      "",           Query, NameReq, GetJobResponseBody,      "GetJobErr")         \
  X(UpdateJob,       "PUT",    "/job/",        "job name",      "",           Body,  NameReq, NoBody,                  "UpdateJobErr")      \
  X(DeleteJob,       "DELETE", "/job/",        "job name",      "",           Query, NameReq, NoBody,                  "DeleteJobErr")      \
  X(ListJob,         "GET",    "/joblist",     "",              "",           Query, Req,     ListJobResponseBody,     "ListJobErr")        \
  X(GetJobResult,    "GET",    "/job/",        "job name",      "?jobResult", Query, NameReq, GetJobResultResponseBody, "GetJobResultErr")  \
  X(ListJobHistory,  "GET",    "/jobhistory/", "job name",      "",           Query, NameReq, ListJobHistoryResponseBody, "ListHistoryErr") \
  X(CreateReport,    "POST",   "/report",      "",              "",           Body,  Req,     NoBody,                  "CreateReportErr")   \
  X(GetReport,       "GET",    "/report",      "",              "",           Query, Req,     GetReportResponseBody,   "GetReportErr")

namespace xfr::service {

// How an operation's request record travels.
enum class Sent { None, Body, Query };

// One row of the table, for the code that runs every operation alike.
struct Operation {
  std::string_view action;     // e.g. "GetJob"
  std::string_view method;     // "GET"
  std::string_view path;       // "/job/"
  std::string_view parameter;  // "job name"; "" when the path takes none
  std::string_view marker;     // "?jobResult"; "" for none
  Sent sent;
  std::string_view error_tag;  // "GetJobErr"
};

namespace ops {
#define XFR_OPERATION_ROW(name, method, path, parameter, marker, sent, takes, body, tag) \
  inline constexpr Operation name{#name, method, path, parameter, marker, Sent::sent, tag};
XFR_OPERATIONS(XFR_OPERATION_ROW)
#undef XFR_OPERATION_ROW
}  // namespace ops

}  // namespace xfr::service
