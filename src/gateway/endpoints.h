#pragma once
// Endpoint name patterns of the service's cloud. The service answers on
// "<region>.xfr.kestrelcloudapi.com" (public) and "<region>.xfr-internal.
// kestrelcloudapi.com" (private network); the object-storage patterns are
// recognised only to read a region id out of such a name.
#include <string_view>

namespace xfr::gateway {

inline constexpr std::string_view ServiceEndpointSuffix = ".xfr.kestrelcloudapi.com";
inline constexpr std::string_view ServiceInternalEndpointSuffix = ".xfr-internal.kestrelcloudapi.com";
inline constexpr std::string_view CloudDomainSuffix = ".kestrelcloudapi.com";
// Object-storage regional endpoints: "obs-" + region + CloudDomainSuffix.
inline constexpr std::string_view StorageEndpointPrefix = "obs-";
inline constexpr std::string_view StorageAccelerationInternalSuffix = ".obs-accel-internal.kestrelcloudapi.com";
inline constexpr std::string_view StorageDataLakeSuffix = ".obs-datalake.kestrelcloudapi.com";

inline constexpr std::string_view DefaultRegionId = "cn-hangzhou";

}  // namespace xfr::gateway
