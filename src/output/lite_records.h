#pragma once
// The compact views the list commands print unless the full records are asked
// for: a few plain members per resource, every one always written, and the
// one-page wrappers that carry them with the page's marker.
//
// Making a lite view of one page:
//   std::vector<GetAddressLite> items;
//   if (page.ImportAddress)
//     for (const auto& a : *page.ImportAddress) items.push_back(ToLite(a));
//   SortByCreateTimeDesc(items);                       // output/listing.h
//   PrintSucResp(ctx, ListAddressLiteResp::FromPage(std::move(items), page), status);
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/fields.h"
#include "service/address.h"
#include "service/agent.h"
#include "service/job.h"
#include "service/tunnel.h"

namespace xfr::cli {

// CreateTime of every lite record is the display-zone time "YYYY-MM-DD hh:mm:ss"
// (UTCStringToBeijingString), or "" when the service's time did not parse.

struct GetAddressLite {
  std::string CreateTime;
  std::string Name;
  std::string Version;
  std::string Status;
  std::string AddressType;
  std::string DataType;
  std::string AgentList;
  const std::string& GetCreateTime() const { return CreateTime; }
  static constexpr auto Fields() {
    using R = GetAddressLite;
    return ::xfr::codec::FieldList{XFR_FIELD(R, CreateTime), XFR_FIELD(R, Name),        XFR_FIELD(R, Version),
                      XFR_FIELD(R, Status),     XFR_FIELD(R, AddressType), XFR_FIELD(R, DataType),
                      XFR_FIELD(R, AgentList)};
  }
};

struct GetAgentLite {
  std::string CreateTime;
  std::string Name;
  std::string Version;
  std::string TunnelId;
  const std::string& GetCreateTime() const { return CreateTime; }
  static constexpr auto Fields() {
    using R = GetAgentLite;
    return ::xfr::codec::FieldList{XFR_FIELD(R, CreateTime), XFR_FIELD(R, Name), XFR_FIELD(R, Version),
                      XFR_FIELD(R, TunnelId)};
  }
};

struct GetJobRespLite {
  std::string CreateTime;
  std::string Name;
  std::string Version;
  std::string Status;
  std::string SrcAddress;
  std::string DestAddress;
  std::string ParentVersion;
  const std::string& GetCreateTime() const { return CreateTime; }
  static constexpr auto Fields() {
    using R = GetJobRespLite;
    return ::xfr::codec::FieldList{XFR_FIELD(R, CreateTime), XFR_FIELD(R, Name),        XFR_FIELD(R, Version),
                      XFR_FIELD(R, Status),     XFR_FIELD(R, SrcAddress),  XFR_FIELD(R, DestAddress),
                      XFR_FIELD(R, ParentVersion)};
  }
};

struct GetTunnelLite {
  std::string CreateTime;
  std::string TunnelId;
  int32_t MaxQps = 0;
  int64_t MaxBandwidth = 0;
  const std::string& GetCreateTime() const { return CreateTime; }
  static constexpr auto Fields() {
    using R = GetTunnelLite;
    return ::xfr::codec::FieldList{XFR_FIELD(R, CreateTime), XFR_FIELD(R, TunnelId), XFR_FIELD(R, MaxQps),
                      XFR_FIELD(R, MaxBandwidth)};
  }
};

// Lite views of the service's records. Absent texts become "", absent
// tunnel limits 0. A record given as an rvalue gives up its texts.
GetAddressLite ToLite(const service::GetAddressResp& r);
GetAddressLite ToLite(service::GetAddressResp&& r);
GetAgentLite ToLite(const service::GetAgentResp& r);
GetAgentLite ToLite(service::GetAgentResp&& r);
GetJobRespLite ToLite(const service::GetJobResp& r);
GetJobRespLite ToLite(service::GetJobResp&& r);
GetTunnelLite ToLite(const service::GetTunnelResp& r);
GetTunnelLite ToLite(service::GetTunnelResp&& r);

// A JSON key fixed at compile time (a template argument of ListLiteResp).
template <size_t N>
struct ListKey {
  char text[N]{};
  constexpr ListKey(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// The Data of a one-page lite JSON listing: the records under `Key`, then the
// page's NextMarker and Truncated. All three are always written; absent ones
// as null.
template <class Lite, ListKey Key>
struct ListLiteResp {
  std::optional<std::vector<Lite>> Items;  // written under Key
  std::optional<std::string> NextMarker;
  std::optional<bool> Truncated;

  // The same wrapper over other items: pointers to lite records kept
  // elsewhere are written as the records themselves.
  template <class Other>
  using With = ListLiteResp<Other, Key>;

  static constexpr auto Fields() {
    using R = ListLiteResp;
    return ::xfr::codec::FieldList{codec::Field(Key.view(), &R::Items).NullWhenAbsent(),
                      XFR_FIELD(R, NextMarker).NullWhenAbsent(),
                      XFR_FIELD(R, Truncated).NullWhenAbsent()};
  }

  // The wrapper for `items` kept from `page` (any page record with NextMarker
  // and Truncated). No items are written as null, not as an empty list.
  template <class Page>
  static ListLiteResp FromPage(std::vector<Lite> items, const Page& page) {
    ListLiteResp r;
    if (!items.empty()) r.Items = std::move(items);
    r.NextMarker = page.NextMarker;
    r.Truncated = page.Truncated;
    return r;
  }
};

// Scripts already read the address listing under "ImportTunnel", so that key
// stays, odd as it is.
using ListAddressLiteResp = ListLiteResp<GetAddressLite, "ImportTunnel">;
using ListAgentLiteResp = ListLiteResp<GetAgentLite, "ImportAgent">;
using ListJobLiteResp = ListLiteResp<GetJobRespLite, "ImportJob">;
using ListTunnelLiteResp = ListLiteResp<GetTunnelLite, "ImportTunnel">;

}  // namespace xfr::cli
