#pragma once
// One-line descriptions of the flags for the help output. Flags are declared
// with their own name as usage text; the help shows the description instead.
#include <string>

#include "cli/parser.h"

namespace xfr::cli {

std::string FlagUsage(const Flag& f);

}  // namespace xfr::cli
