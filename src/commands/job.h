#pragma once
// Job commands: create-job, get-job, get-job-result, list-job-history,
// delete-job and the four state commands start-job, pause-job, close-job,
// update-qos (one builder, UpdateJobCmd).
#include <memory>
#include <string>

#include "commands/command.h"

namespace xfr::commands {

// A CreateJobInfo with every nested record present, so they always travel with
// the request (empty where nothing is set).
service::CreateJobInfo FreshCreateJobInfo();

std::unique_ptr<Command> CreateJobCmd(std::shared_ptr<cli::CreateJobOptions> o);
void RegisterCreateJobFlags(Command& cmd, cli::CreateJobOptions& o);
void CheckoutCreateJobOptions(cli::CreateJobOptions& o, const Args& args, RunContext& ctx);
void RunCreateJob(cli::CreateJobOptions& o, RunContext& ctx);

std::unique_ptr<Command> GetJobCmd(std::shared_ptr<cli::GetJobOptions> o);
void RegisterGetJobFlags(Command& cmd, cli::GetJobOptions& o);
void CheckoutGetJobOptions(cli::GetJobOptions& o, const Args& args, RunContext& ctx);
void RunGetJob(cli::GetJobOptions& o, RunContext& ctx);

std::unique_ptr<Command> GetJobResultCmd(std::shared_ptr<cli::GetJobResultOptions> o);
void RegisterGetJobResultFlags(Command& cmd, cli::GetJobResultOptions& o);
void CheckoutGetJobResultOptions(cli::GetJobResultOptions& o, const Args& args, RunContext& ctx);
void RunGetJobResult(cli::GetJobResultOptions& o, RunContext& ctx);

std::unique_ptr<Command> ListJobHistoryCmd(std::shared_ptr<cli::ListJobHistoryOptions> o);
void RegisterListJobHistoryFlags(Command& cmd, cli::ListJobHistoryOptions& o);
void CheckoutListJobHistoryOptions(cli::ListJobHistoryOptions& o, const Args& args,
                                   RunContext& ctx);
void RunListJobHistory(cli::ListJobHistoryOptions& o, RunContext& ctx);

std::unique_ptr<Command> DeleteJobCmd(std::shared_ptr<cli::DeleteJobOptions> o);
void RegisterDeleteJobFlags(Command& cmd, cli::DeleteJobOptions& o);
void CheckoutDeleteJobOptions(cli::DeleteJobOptions& o, const Args& args, RunContext& ctx);
void RunDeleteJob(cli::DeleteJobOptions& o, RunContext& ctx);

// start-job, pause-job, close-job and update-qos: `api_name` is the command name.
std::unique_ptr<Command> UpdateJobCmd(std::shared_ptr<cli::UpdateJobOptions> o,
                                      const std::string& api_name);
void RegisterUpdateJobFlags(Command& cmd, cli::UpdateJobOptions& o);
void CheckoutUpdateJobOptions(cli::UpdateJobOptions& o, const Args& args, RunContext& ctx);
void RunUpdateJob(cli::UpdateJobOptions& o, RunContext& ctx);

}  // namespace xfr::commands
