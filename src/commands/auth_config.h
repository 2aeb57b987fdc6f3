#pragma once
// auth-config: asks for the connection settings and writes the configuration
// file. It needs no service and skips the root's pre-run hook (no command log,
// no settings resolution).
#include <memory>

#include "commands/command.h"

namespace xfr::commands {

std::unique_ptr<Command> AuthConfigCmd();
void RunAuthConfig(RunContext& ctx);

}  // namespace xfr::commands
