/*
 * Gathers, as plain data without behaviour, what each command needs between the declaration of its
 * flags and its call to the service. An optional member can end absent, meaning that the option
 * was given nowhere, while a plain string or bool can only fall back on its default. Config
 * carries just the request, so a member beside it takes effect only where the command applies it.
 */
#pragma once
// One options record per command: the shared connection settings first, then
// the positional argument, the request record sent to the service (`Config`)
// and the command's own options. Optional members bound to flags hold their
// sentinel until the pre-run step resolves them (cli/flag_helpers.h).
//
// Records are created by the registry behind a shared pointer and never move:
// flags point into them.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "cli/settings.h"
#include "codec/fields.h"
#include "service/records.h"

namespace xfr::cli {

// The parameter file of deploy-agent: the agent and the tunnel to create.
struct DeployAgentConfig {
  // Absent when the parameter file leaves it out or sets it to null, so test it before use; the
  // same goes for TunnelConfig.
  std::optional<service::CreateAgentInfo> AgentConfig;
  std::optional<service::CreateTunnelInfo> TunnelConfig;
  // The codec works from this list and not from the declarations: a member added to the record has
  // to be named here too.
  static constexpr auto Fields() {
    using R = DeployAgentConfig;
    return std::tuple{XFR_FIELD(R, AgentConfig), XFR_FIELD(R, TunnelConfig)};
  }
};

struct CreateAddressOptions {
  // Not owned: it starts null and the record never deletes it, so it has to be set before the
  // connection settings are read. This holds for the records below as well.
  BaseOptions* Base = nullptr;
  service::CreateAddressInfo Config;
};

struct GetAddressOptions {
  BaseOptions* Base = nullptr;
  std::string AddressName;
};

struct VerifyAddressOptions {
  BaseOptions* Base = nullptr;
  std::string AddressName;
};

struct DeleteAddressOptions {
  BaseOptions* Base = nullptr;
  std::string AddressName;
  // IsEnabled reads absent and false alike, so only an explicit true counts as forcing.
  std::optional<bool> Force;
};

struct UpdateAddressOptions {
  BaseOptions* Base = nullptr;
  std::string AddressName;
  service::UpdateAddressInfo Config;
  // Three separate options, so the command can tell which change was asked for; one that was not
  // given stays absent.
  std::optional<std::string> AddAgent;
  std::optional<std::string> DeleteAgent;
  std::optional<std::string> SetAgent;
};

struct ListAddressOptions {
  BaseOptions* Base = nullptr;
  service::ListAddressRequest Config;
  // A plain bool has no absent state and does not fit CheckoutBoolVar, unlike the optional
  // switches after it.
  bool All = false;
  std::optional<bool> Detail;
  std::optional<bool> Json;
  std::optional<bool> Text;
  std::optional<std::string> NameFilter;
  std::optional<std::string> CreateTimeFilter;
  std::optional<std::string> Status;
};

struct CreateAgentOptions {
  BaseOptions* Base = nullptr;
  service::CreateAgentInfo Config;
};

struct GetAgentOptions {
  BaseOptions* Base = nullptr;
  std::string AgentName;
};

struct GetAgentStatusOptions {
  BaseOptions* Base = nullptr;
  std::string AgentName;
};

struct DeleteAgentOptions {
  BaseOptions* Base = nullptr;
  std::string AgentName;
  std::optional<bool> Force;
};

struct ListAgentOptions {
  BaseOptions* Base = nullptr;
  service::ListAgentRequest Config;
  // Optional here, though plain in ListAddressOptions. Read it through IsEnabled: a bare test asks
  // only whether it is present, and a present false would pass.
  std::optional<bool> All;
  std::optional<bool> Detail;
  std::optional<bool> Json;
  std::optional<bool> Text;
  std::optional<std::string> NameFilter;
  std::optional<std::string> CreateTimeFilter;
};

struct CreateJobOptions {
  BaseOptions* Base = nullptr;
  service::CreateJobInfo Config;
  // These four filters stay text beside the request record; filling Config from a file does not
  // set them.
  std::optional<std::string> KeyFiltersIncludes;
  std::optional<std::string> KeyFiltersExcludes;
  std::optional<std::string> LastModifiedFiltersIncludes;
  std::optional<std::string> LastModifiedFiltersExcludes;
};

struct GetJobOptions {
  BaseOptions* Base = nullptr;
  std::string JobName;
  service::GetJobRequest Config;
  std::optional<bool> ByVersion;
};

struct GetJobResultOptions {
  BaseOptions* Base = nullptr;
  std::string JobName;
  service::GetJobResultRequest Config;
};

struct GetJobStatusOptions {
  BaseOptions* Base = nullptr;
  std::string JobName;
};

struct DeleteJobOptions {
  BaseOptions* Base = nullptr;
  std::string JobName;
  service::DeleteJobRequest Config;
  std::optional<bool> Force;
};

struct UpdateJobOptions {
  BaseOptions* Base = nullptr;
  std::string JobName;
  service::UpdateJobInfo Config;
  std::string OpType;  // the command that built it: start-job, pause-job, close-job, update-qos
};

struct ListJobOptions {
  BaseOptions* Base = nullptr;
  service::ListJobRequest Config;
  bool All = false;
  std::optional<bool> Detail;
  std::optional<bool> Json;
  std::optional<bool> Text;
  std::optional<std::string> NameFilter;
  std::optional<std::string> CreateTimeFilter;
  std::optional<std::string> Status;
};

struct ListJobHistoryOptions {
  BaseOptions* Base = nullptr;
  std::string JobName;
  service::ListJobHistoryRequest Config;
  std::optional<bool> All;
};

struct RetryJobOptions {
  BaseOptions* Base = nullptr;
  std::string JobName;
  std::string SrcAddrName;
  // Optional so that an id of 0 differs from no id; DerefOrZero would merge the two.
  std::optional<int32_t> RuntimeId;
  std::optional<bool> SearchParent;
  // Holds a secret in clear text, so keep it out of messages, as the parser does for flags with
  // "secret" in their name.
  std::optional<std::string> AccessKeySecret;
  std::optional<bool> AutoTruncateName;
};

struct CreateTunnelOptions {
  BaseOptions* Base = nullptr;
  service::CreateTunnelInfo Config;
};

struct GetTunnelOptions {
  BaseOptions* Base = nullptr;
  std::string TunnelId;
};

struct DeleteTunnelOptions {
  BaseOptions* Base = nullptr;
  std::string TunnelId;
  std::optional<bool> Force;
};

struct UpdateTunnelOptions {
  BaseOptions* Base = nullptr;
  std::string TunnelId;
  service::UpdateTunnelInfo Config;
};

struct ListTunnelOptions {
  BaseOptions* Base = nullptr;
  service::ListTunnelRequest Config;
  bool All = false;
  std::optional<bool> Detail;
  std::optional<bool> Text;
  std::optional<bool> Json;
};

struct CreateReportOptions {
  BaseOptions* Base = nullptr;
  service::CreateReportInfo Config;
};

struct GetReportOptions {
  BaseOptions* Base = nullptr;
  service::GetReportRequest Config;
  // May be absent, unlike the plain JobName of the job records, so test it or read it through
  // SafeDerefString.
  std::optional<std::string> JobName;
};

struct DeployAgentOptions {
  BaseOptions* Base = nullptr;
  std::string RegionId;
  std::string AgentVersion;
  DeployAgentConfig Config;
  std::optional<bool> Force;
  // The 64-bit limits may pass 2147483647, which two times Gb already does. They need the Int64
  // helpers, CpuCountLimit the Int32 ones.
  std::optional<int64_t> MaxBandwidthLimit;
  std::optional<int32_t> CpuCountLimit;
  std::optional<int64_t> LogSizeLimit;
  std::optional<int64_t> MemorySizeLimit;
};

}  // namespace xfr::cli
