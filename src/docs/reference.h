#pragma once
// The reference pages of xfrutil, made from the command tree as built: every
// command with its argument, its flags and their one-line help, the global
// flags, and the environment the program reads. docs/commands.md and the man
// page docs/xfrutil.1 are these texts; a test keeps the committed copies equal
// to them (regenerate with `cmake --build build --target docs`).
#include <string>

#include "cli/parser.h"

namespace xfr::docs {

std::string CommandsMarkdown(const cli::CommandTree& tree);
std::string ManPage(const cli::CommandTree& tree);

}  // namespace xfr::docs
