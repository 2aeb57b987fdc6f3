#pragma once
// Tunnel records: the service-side channels that carry an agent's traffic.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/fields.h"
#include "codec/record_string.h"
#include "service/record_codecs.h"

namespace xfr::service {

using codec::String;

// Note the small "w" and the 32-bit MaxQps: the job's ImportQos differs on both.
struct TunnelQos {
  std::optional<int64_t> MaxBandwidth;
  std::optional<int32_t> MaxQps;
  static constexpr auto Fields() {
    using R = TunnelQos;
    return ::xfr::codec::FieldList{XFR_FIELD(R, MaxBandwidth), XFR_FIELD(R, MaxQps)};
  }
};

struct CreateTunnelInfo {
  std::optional<std::string> Tags;
  std::optional<service::TunnelQos> TunnelQos;
  static constexpr auto Fields() {
    using R = CreateTunnelInfo;
    return ::xfr::codec::FieldList{XFR_FIELD(R, Tags), XFR_FIELD(R, TunnelQos)};
  }
  // Checks the nested records, first failure thrown as xfr::Error.
  void Validate() const;
};

struct UpdateTunnelInfo {
  std::optional<std::string> Tags;
  std::optional<service::TunnelQos> TunnelQos;
  static constexpr auto Fields() {
    using R = UpdateTunnelInfo;
    return ::xfr::codec::FieldList{XFR_FIELD(R, Tags), XFR_FIELD(R, TunnelQos)};
  }
  // Checks the nested records, first failure thrown as xfr::Error.
  void Validate() const;
};

struct GetTunnelResp {
  std::optional<std::string> CreateTime;
  std::optional<std::string> ModifyTime;
  std::optional<std::string> Owner;
  std::optional<std::string> Tags;
  std::optional<std::string> TunnelId;
  std::optional<service::TunnelQos> TunnelQos;
  static constexpr auto Fields() {
    using R = GetTunnelResp;
    return ::xfr::codec::FieldList{XFR_FIELD(R, CreateTime), XFR_FIELD(R, ModifyTime), XFR_FIELD(R, Owner),
                      XFR_FIELD(R, Tags),       XFR_FIELD(R, TunnelId),   XFR_FIELD(R, TunnelQos)};
  }
};

struct ListTunnelResp {
  std::optional<std::vector<GetTunnelResp>> ImportTunnel;
  std::optional<std::string> NextMarker;
  std::optional<bool> Truncated;
  static constexpr auto Fields() {
    using R = ListTunnelResp;
    return ::xfr::codec::FieldList{XFR_FIELD(R, ImportTunnel), XFR_FIELD(R, NextMarker), XFR_FIELD(R, Truncated)};
  }
};

// ---- requests ----

struct CreateTunnelRequest {
  std::optional<CreateTunnelInfo> ImportTunnel;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(CreateTunnelRequest, ImportTunnel)}; }
};

struct UpdateTunnelRequest {
  std::optional<UpdateTunnelInfo> ImportTunnel;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(UpdateTunnelRequest, ImportTunnel)}; }
};

struct ListTunnelRequest {
  std::optional<int32_t> Count;
  std::optional<std::string> Marker;
  static constexpr auto Fields() {
    using R = ListTunnelRequest;
    return ::xfr::codec::FieldList{XFR_FIELD(R, Count).Key("count"), XFR_FIELD(R, Marker).Key("marker")};
  }
};

}  // namespace xfr::service

// The records above, whose conversions service/record_codecs.cpp makes.
#define XFR_TUNNEL_RECORDS(X) \
  X(TunnelQos)                \
  X(CreateTunnelInfo)         \
  X(UpdateTunnelInfo)         \
  X(GetTunnelResp)            \
  X(ListTunnelResp)           \
  X(CreateTunnelRequest)      \
  X(UpdateTunnelRequest)      \
  X(ListTunnelRequest)
XFR_TUNNEL_RECORDS(XFR_EXTERN_SERVICE_RECORD_CODECS)

// Those of them that commands print whole.
#define XFR_TUNNEL_PRINTED_RECORDS(X) X(GetTunnelResp)
XFR_TUNNEL_PRINTED_RECORDS(XFR_EXTERN_SERVICE_RECORD_JSON)
