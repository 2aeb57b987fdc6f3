/*
 * Declares a factory, a flag registration, a checkout and a run function for each report command.
 * The factory does not register flags, so the caller must pass the register function the same
 * options object for parsed values to reach checkout.
 */
#pragma once
// Report commands: create-report, get-report.
#include <memory>

#include "commands/command.h"

namespace xfr::commands {

std::unique_ptr<Command> CreateReportCmd(std::shared_ptr<cli::CreateReportOptions> o);
void RegisterCreateReportFlags(Command& cmd, cli::CreateReportOptions& o);
void CheckoutCreateReportOptions(cli::CreateReportOptions& o, const Args& args, RunContext& ctx);
void RunCreateReport(cli::CreateReportOptions& o, RunContext& ctx);

std::unique_ptr<Command> GetReportCmd(std::shared_ptr<cli::GetReportOptions> o);
void RegisterGetReportFlags(Command& cmd, cli::GetReportOptions& o);
void CheckoutGetReportOptions(cli::GetReportOptions& o, const Args& args, RunContext& ctx);
void RunGetReport(cli::GetReportOptions& o, RunContext& ctx);

}  // namespace xfr::commands
