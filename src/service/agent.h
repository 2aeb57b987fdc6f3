/*
 * Describes what is sent and received about agents as plain records of optional members, so that
 * an absent value stays distinct from an empty string or a false flag. Fields() hands the codec a
 * compile-time list of a record's members, and the macro lists at the end name the records whose
 * conversions and JSON printing are declared here. A member added to a record therefore has to be
 * added to its Fields() too, and a new record to the macro list.
 */
#pragma once
// Agent records: the workers deployed next to the customer's data.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/fields.h"
#include "codec/record_string.h"
#include "service/record_codecs.h"

namespace xfr::service {

using codec::String;

struct CreateAgentInfo {
  std::optional<std::string> AgentEndpoint;
  std::optional<std::string> DeployMethod;
  std::optional<std::string> Name;
  std::optional<std::string> Tags;
  std::optional<std::string> TunnelId;  // the tunnel the agent uses
  static constexpr auto Fields() {
    using R = CreateAgentInfo;
    return ::xfr::codec::FieldList{XFR_FIELD(R, AgentEndpoint), XFR_FIELD(R, DeployMethod), XFR_FIELD(R, Name),
                      XFR_FIELD(R, Tags), XFR_FIELD(R, TunnelId)};
  }
};

// Carries the five settings of CreateAgentInfo under the same names, plus five values that
// creation does not take, such as ActivationKey and Version. ListAgentResp uses it as its element
// type, so a change here also changes what a listing reads.
struct GetAgentResp {
  std::optional<std::string> ActivationKey;
  std::optional<std::string> AgentEndpoint;
  std::optional<std::string> CreateTime;
  std::optional<std::string> DeployMethod;
  std::optional<std::string> ModifyTime;
  std::optional<std::string> Name;
  std::optional<std::string> Owner;
  std::optional<std::string> Tags;
  std::optional<std::string> TunnelId;
  std::optional<std::string> Version;
  static constexpr auto Fields() {
    using R = GetAgentResp;
    return ::xfr::codec::FieldList{XFR_FIELD(R, ActivationKey), XFR_FIELD(R, AgentEndpoint), XFR_FIELD(R, CreateTime),
                      XFR_FIELD(R, DeployMethod),  XFR_FIELD(R, ModifyTime),    XFR_FIELD(R, Name),
                      XFR_FIELD(R, Owner),         XFR_FIELD(R, Tags),          XFR_FIELD(R, TunnelId),
                      XFR_FIELD(R, Version)};
  }
};

struct GetAgentStatusResp {
  std::optional<std::string> AgentIP;
  std::optional<std::string> AgentVersion;
  std::optional<std::string> Status;
  static constexpr auto Fields() {
    using R = GetAgentStatusResp;
    return ::xfr::codec::FieldList{XFR_FIELD(R, AgentIP), XFR_FIELD(R, AgentVersion), XFR_FIELD(R, Status)};
  }
};

struct ListAgentResp {
  // Left absent when the page is read through ReadListPage, which moves the records to its sink;
  // ReadAnswer keeps them here.
  std::optional<std::vector<GetAgentResp>> ImportAgent;
  std::optional<std::string> NextMarker;
  // Present and false differs from absent, so test the value and not just whether the optional is
  // set.
  std::optional<bool> Truncated;
  static constexpr auto Fields() {
    using R = ListAgentResp;
    return ::xfr::codec::FieldList{XFR_FIELD(R, ImportAgent), XFR_FIELD(R, NextMarker), XFR_FIELD(R, Truncated)};
  }
};

// ---- requests ----

struct CreateAgentRequest {
  std::optional<CreateAgentInfo> ImportAgent;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(CreateAgentRequest, ImportAgent)}; }
  // Checks the nested records, first failure thrown as xfr::Error.
  void Validate() const;
};

struct ListAgentRequest {
  std::optional<int32_t> Count;
  std::optional<std::string> Marker;
  static constexpr auto Fields() {
    using R = ListAgentRequest;
    // Key gives the two entries the names "count" and "marker" in place of the capitalised member
    // names.
    return ::xfr::codec::FieldList{XFR_FIELD(R, Count).Key("count"), XFR_FIELD(R, Marker).Key("marker")};
  }
};

}  // namespace xfr::service

// The records above, whose conversions service/record_codecs.cpp makes.
#define XFR_AGENT_RECORDS(X) \
  X(CreateAgentInfo)         \
  X(GetAgentResp)            \
  X(GetAgentStatusResp)      \
  X(ListAgentResp)           \
  X(CreateAgentRequest)      \
  X(ListAgentRequest)
XFR_AGENT_RECORDS(XFR_EXTERN_SERVICE_RECORD_CODECS)

// Those of them that commands print whole.
#define XFR_AGENT_PRINTED_RECORDS(X) \
  X(GetAgentResp)                    \
  X(GetAgentStatusResp)
XFR_AGENT_PRINTED_RECORDS(XFR_EXTERN_SERVICE_RECORD_JSON)
