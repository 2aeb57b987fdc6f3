#pragma once
// The commands of xfrutil, in the order help lists them.
#include "cli/command_spec.h"

namespace xfr::commands {

cli::Registry Registry();

}  // namespace xfr::commands
