#pragma once
// The entry point's pieces: the command tree with its seven global flags and
// the commands of a registry, the root's pre-run hook (command log,
// connection settings) and Execute, which runs one command and prints the one
// failure envelope of a failed run.
#include <memory>
#include <string>
#include <vector>

#include "cli/command_spec.h"
#include "cli/parser.h"
#include "cli/run_context.h"
#include "cli/settings.h"

namespace xfr::cli {

inline constexpr const char* kProgramName = "xfrutil";
inline constexpr const char* kVersion = "1.0.1";

// A built tree and the one BaseOptions record its flags write into.
struct Program {
  std::unique_ptr<BaseOptions> base = std::make_unique<BaseOptions>();
  CommandTree tree;
};

void RegisterRootFlags(BaseOptions& b, CommandTree& root);
// Builds every command of the registry, in its order, and attaches it.
void RegisterSubCmds(Registry registry, BaseOptions& b, CommandTree& root);
// Builds the whole tree; throws on failure.
std::unique_ptr<Program> RootCmd(Registry registry);

// Parses `args` (without the program name), runs the selected command and
// returns the exit status: 0 success or help, 1 failure, 255 when the command
// log cannot be prepared.
int Execute(Program& program, const std::vector<std::string>& args, RunContext& ctx);

// The whole program over a context: builds the tree, executes, returns the
// exit status; 1 (where it would be 0) when standard output could not be
// written, which is then said once on ctx.err.
int Main(Registry registry, const std::vector<std::string>& args, RunContext& ctx);

}  // namespace xfr::cli
