#pragma once
// The completion scripts that `xfrutil completion SHELL` prints, made from a
// command tree.
#include <string>

#include "cli/parser.h"

namespace xfr::commands {

// The script of `shell` (bash, zsh, fish or powershell) for `tree`; "" for any
// other shell.
std::string CompletionScript(const std::string& shell, const cli::CommandTree& tree);

}  // namespace xfr::commands
