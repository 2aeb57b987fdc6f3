/*
 * Flattens the service's full records into the lite records that listings sort and print. Each
 * ToLite overload forwards to one template per record kind, which copies or moves texts depending
 * on how the record was passed. Absent texts become "", absent limits 0, and creation times are
 * converted from UTC to Beijing time.
 */
#include "output/lite_records.h"

#include "output/timeutil.h"

namespace xfr::cli {
namespace {

std::string Text(const std::optional<std::string>& v) { return v.value_or(""); }
std::string Text(std::optional<std::string>&& v) { return v ? std::move(*v) : std::string(); }

std::string DisplayTime(const std::optional<std::string>& utc) {
  return utc ? UTCStringToBeijingString(*utc) : "";
}

// Each view is written once for both kinds of reference: a record passed as
// an rvalue (R not a reference) gives up its texts, a const one copies them.
template <class R>
auto Taker() {
  // R is a reference type when the record came as an lvalue, a plain type when it came as an
  // rvalue. `v` itself is a named lvalue, so std::move is needed to reach the moving Text.
  return [](auto& v) -> std::string {
    if constexpr (std::is_reference_v<R>) return Text(v);
    else return Text(std::move(v));
  };
}

template <class R>
GetAddressLite AddressLite(R&& r) {
  static const service::AddressDetail kNoDetail;
  const auto take = Taker<R>();
  // kNoDetail is const, which makes `detail` const in both cases. std::move on its fields
  // therefore selects the copying Text, and the shared empty detail is never altered.
  auto& detail = r.AddressDetail ? *r.AddressDetail : kNoDetail;
  return GetAddressLite{
      .CreateTime = DisplayTime(r.CreateTime),
      .Name = take(r.Name),
      .Version = take(r.Version),
      .Status = take(r.Status),
      .AddressType = take(detail.AddressType),
      .DataType = take(detail.DataType),
      .AgentList = take(detail.AgentList),
  };
}

template <class R>
GetAgentLite AgentLite(R&& r) {
  const auto take = Taker<R>();
  return GetAgentLite{
      .CreateTime = DisplayTime(r.CreateTime),
      .Name = take(r.Name),
      .Version = take(r.Version),
      .TunnelId = take(r.TunnelId),
  };
}

template <class R>
GetJobRespLite JobLite(R&& r) {
  const auto take = Taker<R>();
  return GetJobRespLite{
      .CreateTime = DisplayTime(r.CreateTime),
      .Name = take(r.Name),
      .Version = take(r.Version),
      .Status = take(r.Status),
      .SrcAddress = take(r.SrcAddress),
      .DestAddress = take(r.DestAddress),
      .ParentVersion = take(r.ParentVersion),
  };
}

template <class R>
GetTunnelLite TunnelLite(R&& r) {
  const auto take = Taker<R>();
  // A missing TunnelQos and a missing limit inside it both end as 0, so the lite record cannot
  // tell them apart.
  const service::TunnelQos qos = r.TunnelQos.value_or(service::TunnelQos{});
  return GetTunnelLite{
      .CreateTime = DisplayTime(r.CreateTime),
      .TunnelId = take(r.TunnelId),
      .MaxQps = qos.MaxQps.value_or(0),
      .MaxBandwidth = qos.MaxBandwidth.value_or(0),
  };
}

}  // namespace

GetAddressLite ToLite(const service::GetAddressResp& r) { return AddressLite(r); }
// Chosen only for an rvalue: the record's texts may be moved out, so don't read them afterwards. A
// plain lvalue takes the const overload and stays intact.
GetAddressLite ToLite(service::GetAddressResp&& r) { return AddressLite(std::move(r)); }
GetAgentLite ToLite(const service::GetAgentResp& r) { return AgentLite(r); }
GetAgentLite ToLite(service::GetAgentResp&& r) { return AgentLite(std::move(r)); }
GetJobRespLite ToLite(const service::GetJobResp& r) { return JobLite(r); }
GetJobRespLite ToLite(service::GetJobResp&& r) { return JobLite(std::move(r)); }
GetTunnelLite ToLite(const service::GetTunnelResp& r) { return TunnelLite(r); }
GetTunnelLite ToLite(service::GetTunnelResp&& r) { return TunnelLite(std::move(r)); }

}  // namespace xfr::cli
