/*
 * Turns service answers, whose members may be absent, into flat records in which each member holds
 * a value. The ToLite overloads copy a selection of members through Text and DisplayTime, so an
 * absent text or time comes out as an empty string.
 */
#include "cli/lite_records.h"

#include "cli/timeutil.h"

namespace xfr::cli {
namespace {

std::string Text(const std::optional<std::string>& v) { return v.value_or(""); }

std::string DisplayTime(const std::optional<std::string>& utc) {
  return utc ? UTCStringToBeijingString(*utc) : "";
}

}  // namespace

GetAddressLite ToLite(const service::GetAddressResp& r) {
  // Stands in for an absent AddressDetail, so the members below need no test of their own. It is
  // static because detail only refers to it.
  static const service::AddressDetail kNoDetail;
  const service::AddressDetail& detail = r.AddressDetail ? *r.AddressDetail : kNoDetail;
  return GetAddressLite{
      .CreateTime = DisplayTime(r.CreateTime),
      .Name = Text(r.Name),
      .Version = Text(r.Version),
      .Status = Text(r.Status),
      .AddressType = Text(detail.AddressType),
      .DataType = Text(detail.DataType),
      .AgentList = Text(detail.AgentList),
  };
}

GetAgentLite ToLite(const service::GetAgentResp& r) {
  return GetAgentLite{
      .CreateTime = DisplayTime(r.CreateTime),
      .Name = Text(r.Name),
      .Version = Text(r.Version),
      .TunnelId = Text(r.TunnelId),
  };
}

GetJobRespLite ToLite(const service::GetJobResp& r) {
  return GetJobRespLite{
      .CreateTime = DisplayTime(r.CreateTime),
      .Name = Text(r.Name),
      .Version = Text(r.Version),
      .Status = Text(r.Status),
      .SrcAddress = Text(r.SrcAddress),
      .DestAddress = Text(r.DestAddress),
      .ParentVersion = Text(r.ParentVersion),
  };
}

GetTunnelLite ToLite(const service::GetTunnelResp& r) {
  // A limit can be missing with the whole TunnelQos or on its own; both come out as 0.
  const service::TunnelQos qos = r.TunnelQos.value_or(service::TunnelQos{});
  return GetTunnelLite{
      .CreateTime = DisplayTime(r.CreateTime),
      .TunnelId = Text(r.TunnelId),
      .MaxQps = qos.MaxQps.value_or(0),
      .MaxBandwidth = qos.MaxBandwidth.value_or(0),
  };
}

}  // namespace xfr::cli
