#include "commands/registry.h"

namespace xfr::commands {

// Each defined in its own file.
extern const cli::CommandSpec kCreateTunnel, kGetTunnel, kListTunnel, kUpdateTunnel, kDeleteTunnel,
    kCreateAgent, kGetAgent, kListAgent, kDeleteAgent, kCreateAddress, kGetAddress, kListAddress,
    kUpdateAddress, kDeleteAddress, kAuthConfig, kCreateJob, kGetJob, kListJobHistory, kDeleteJob,
    kStartJob, kPauseJob, kCloseJob, kUpdateQos, kListJob, kVerifyAddress, kCreateReport,
    kGetReport, kDeployAgent, kRetryJob, kGetJobResult, kGetAgentStatus, kGetJobStatus,
    kWaitJob, kListProfile, kDoctor, kBatch, kCompletion;

cli::Registry Registry() {
  static const cli::CommandSpec* const kCommands[] = {
      &kCreateTunnel,   &kGetTunnel,    &kListTunnel,     &kUpdateTunnel,  &kDeleteTunnel,
      &kCreateAgent,    &kGetAgent,     &kListAgent,      &kDeleteAgent,   &kCreateAddress,
      &kGetAddress,     &kListAddress,  &kUpdateAddress,  &kDeleteAddress, &kAuthConfig,
      &kCreateJob,      &kGetJob,       &kListJobHistory, &kDeleteJob,     &kStartJob,
      &kPauseJob,       &kCloseJob,     &kUpdateQos,      &kListJob,       &kVerifyAddress,
      &kCreateReport,   &kGetReport,    &kDeployAgent,    &kRetryJob,      &kGetJobResult,
      &kGetAgentStatus, &kGetJobStatus,
      // Beyond the 32 service commands: following a job, the profiles, the
      // diagnosis, many commands in one run, and the shell completions.
      &kWaitJob,        &kListProfile,  &kDoctor,         &kBatch,         &kCompletion,
  };
  return kCommands;
}

}  // namespace xfr::commands
