/*
 * Optional-valued records for address calls, each with a static Fields() that names its members
 * for the codec, so conversions can work from that list instead of being written per record.
 * Records nest: an AddressDetail travels inside CreateAddressInfo, itself inside
 * CreateAddressRequest, and comes back inside GetAddressResp, alone or as an element of
 * ListAddressResp. A new record needs its struct, its Fields() and an entry in the macro list at
 * the end, which hands the record names on for their codecs.
 */
#pragma once
// Address records: the storage places data is migrated from or to.
#include <cstdint>
#include <optional>
#include <string>

#include "codec/fields.h"
#include "codec/record_string.h"
#include "service/record_codecs.h"

namespace xfr::service {

using codec::String;

// An empty optional means the member was not set, which stays distinct from a member set to an
// empty string.
struct HdfsAuthConfig {
  std::optional<std::string> AuthType;
  std::optional<std::string> UserName;
  // Static and constexpr, so the list can be had without an object. It holds descriptions of the
  // members, not their values.
  static constexpr auto Fields() {
    using R = HdfsAuthConfig;
    return ::xfr::codec::FieldList{XFR_FIELD(R, AuthType), XFR_FIELD(R, UserName)};
  }
};

// Used in both directions, in CreateAddressInfo and in GetAddressResp, so a change to a member
// here affects what is sent and what is read.
struct AddressDetail {
  std::optional<std::string> AccessId;
  std::optional<std::string> AccessSecret;
  std::optional<std::string> AddressType;
  std::optional<std::string> AgentList;
  std::optional<std::string> Bucket;
  std::optional<std::string> DataType;
  std::optional<std::string> Domain;
  // The member has the same name as its type. The service:: qualification keeps the type
  // reachable; a bare HdfsAuthConfig would change its meaning within the class, which compilers
  // may reject.
  std::optional<service::HdfsAuthConfig> HdfsAuthConfig;
  std::optional<std::string> InvAccessId;
  std::optional<std::string> InvAccessSecret;
  std::optional<std::string> InvBucket;
  std::optional<std::string> InvDomain;
  std::optional<std::string> InvLocation;
  std::optional<std::string> InvPath;
  std::optional<std::string> InvRegionId;
  std::optional<std::string> InvRole;
  std::optional<std::string> Prefix;
  std::optional<std::string> RegionId;
  std::optional<std::string> Role;
  static constexpr auto Fields() {
    using R = AddressDetail;
    // Nothing ties this list to the declarations above: a member added there but not here still
    // compiles, yet code that walks the list never sees it.
    return ::xfr::codec::FieldList{XFR_FIELD(R, AccessId),    XFR_FIELD(R, AccessSecret),    XFR_FIELD(R, AddressType),
                      XFR_FIELD(R, AgentList),   XFR_FIELD(R, Bucket),          XFR_FIELD(R, DataType),
                      XFR_FIELD(R, Domain),      XFR_FIELD(R, HdfsAuthConfig),  XFR_FIELD(R, InvAccessId),
                      XFR_FIELD(R, InvAccessSecret), XFR_FIELD(R, InvBucket),   XFR_FIELD(R, InvDomain),
                      XFR_FIELD(R, InvLocation), XFR_FIELD(R, InvPath),         XFR_FIELD(R, InvRegionId),
                      XFR_FIELD(R, InvRole),     XFR_FIELD(R, Prefix),          XFR_FIELD(R, RegionId),
                      XFR_FIELD(R, Role)};
  }
  // Checks the nested records, first failure thrown as xfr::Error.
  void Validate() const;
};

struct CreateAddressInfo {
  std::optional<service::AddressDetail> AddressDetail;
  std::optional<std::string> Name;
  std::optional<std::string> Tags;
  static constexpr auto Fields() {
    using R = CreateAddressInfo;
    return ::xfr::codec::FieldList{XFR_FIELD(R, AddressDetail), XFR_FIELD(R, Name), XFR_FIELD(R, Tags)};
  }
};

// An update carries nothing but the agent list, and that list replaces the old one: to add "c" to
// "a,b", set "a,b,c", since "c" alone would drop the other two.
struct UpdateAddressInfo {
  std::optional<std::string> AgentList;  // the complete new list, separated by ","
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(UpdateAddressInfo, AgentList)}; }
};

// The last verification kept with the address.
struct VerifyResp {
  std::optional<std::string> ErrorCode;
  std::optional<std::string> ErrorMsg;
  // Text, not a number: compare with "200", not 200.
  std::optional<std::string> HttpCode;
  static constexpr auto Fields() {
    using R = VerifyResp;
    return ::xfr::codec::FieldList{XFR_FIELD(R, ErrorCode), XFR_FIELD(R, ErrorMsg), XFR_FIELD(R, HttpCode)};
  }
};

// The outcome of an explicit verification.
struct VerifyAddressResp {
  std::optional<std::string> ErrorCode;
  std::optional<std::string> ErrorMessage;
  std::optional<std::string> Status;
  std::optional<std::string> VerifyTime;
  static constexpr auto Fields() {
    using R = VerifyAddressResp;
    return ::xfr::codec::FieldList{XFR_FIELD(R, ErrorCode), XFR_FIELD(R, ErrorMessage), XFR_FIELD(R, Status),
                      XFR_FIELD(R, VerifyTime)};
  }
};

struct GetAddressResp {
  std::optional<service::AddressDetail> AddressDetail;
  std::optional<std::string> CreateTime;
  std::optional<std::string> ModifyTime;
  std::optional<std::string> Name;
  std::optional<std::string> Owner;
  std::optional<std::string> Status;
  std::optional<std::string> Tags;
  // Needs no qualification, as the member's name differs from its type's.
  std::optional<VerifyResp> VerifyResult;
  std::optional<std::string> VerifyTime;
  std::optional<std::string> Version;
  static constexpr auto Fields() {
    using R = GetAddressResp;
    return ::xfr::codec::FieldList{XFR_FIELD(R, AddressDetail), XFR_FIELD(R, CreateTime), XFR_FIELD(R, ModifyTime),
                      XFR_FIELD(R, Name),          XFR_FIELD(R, Owner),      XFR_FIELD(R, Status),
                      XFR_FIELD(R, Tags),          XFR_FIELD(R, VerifyResult), XFR_FIELD(R, VerifyTime),
                      XFR_FIELD(R, Version)};
  }
};

struct ListAddressResp {
  // An absent list and an empty one are different states, so check the optional before iterating.
  std::optional<std::vector<GetAddressResp>> ImportAddress;
  std::optional<std::string> NextMarker;
  // Test the value, not just the optional: one that holds false still counts as true in a
  // condition.
  std::optional<bool> Truncated;
  static constexpr auto Fields() {
    using R = ListAddressResp;
    return ::xfr::codec::FieldList{XFR_FIELD(R, ImportAddress), XFR_FIELD(R, NextMarker), XFR_FIELD(R, Truncated)};
  }
};

// ---- requests ----

struct CreateAddressRequest {
  // Each level is optional in turn, so set ImportAddress, then its AddressDetail, before writing
  // to a member such as Bucket; going through an empty optional is undefined behaviour.
  std::optional<CreateAddressInfo> ImportAddress;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(CreateAddressRequest, ImportAddress)}; }
  // Checks the nested records, first failure thrown as xfr::Error.
  void Validate() const;
};

struct UpdateAddressRequest {
  // Same member name as in CreateAddressRequest but another type, so the two requests are not
  // interchangeable.
  std::optional<UpdateAddressInfo> ImportAddress;
  static constexpr auto Fields() { return ::xfr::codec::FieldList{XFR_FIELD(UpdateAddressRequest, ImportAddress)}; }
  // Checks the nested records, first failure thrown as xfr::Error.
  void Validate() const;
};

struct ListAddressRequest {
  std::optional<int32_t> Count;
  std::optional<std::string> Marker;
  static constexpr auto Fields() {
    using R = ListAddressRequest;
    // The keys are given explicitly in lower case, so they differ from the member names and stay
    // as they are if a member is renamed.
    return ::xfr::codec::FieldList{XFR_FIELD(R, Count).Key("count"), XFR_FIELD(R, Marker).Key("marker")};
  }
};

}  // namespace xfr::service

// The records above, whose conversions service/record_codecs.cpp makes.
#define XFR_ADDRESS_RECORDS(X) \
  X(HdfsAuthConfig)            \
  X(AddressDetail)             \
  X(CreateAddressInfo)         \
  X(UpdateAddressInfo)         \
  X(VerifyResp)                \
  X(VerifyAddressResp)         \
  X(GetAddressResp)            \
  X(ListAddressResp)           \
  X(CreateAddressRequest)      \
  X(UpdateAddressRequest)      \
  X(ListAddressRequest)
// The entries are joined without separators, so the macro passed as X must supply any semicolon it
// needs.
XFR_ADDRESS_RECORDS(XFR_EXTERN_SERVICE_RECORD_CODECS)

// Those of them that commands print whole.
#define XFR_ADDRESS_PRINTED_RECORDS(X) \
  X(VerifyAddressResp)                 \
  X(GetAddressResp)
XFR_ADDRESS_PRINTED_RECORDS(XFR_EXTERN_SERVICE_RECORD_JSON)
