#pragma once
// The entry point's pieces: the command tree with its seven global flags and
// 32 sub-commands, the registry that builds each command, the root's pre-run
// hook (command log, connection settings) and Execute, which runs one command
// and prints the one failure envelope of a failed run.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/parser.h"
#include "cli/run_context.h"
#include "cli/settings.h"

namespace xfr::cli {

inline constexpr const char* kProgramName = "xfrutil";
inline constexpr const char* kVersion = "1.0.1";

// The sub-commands in registration order.
const std::vector<std::string>& SubCommandNames();

// A built tree and the one BaseOptions record its flags write into.
struct Program {
  std::unique_ptr<BaseOptions> base = std::make_unique<BaseOptions>();
  CommandTree tree;
};

void RegisterRootFlags(BaseOptions& b, CommandTree& root);
// The registry: a command for a known name (with its flags registered), null
// for an unknown one.
std::unique_ptr<Command> RegisterSubCmd(BaseOptions& b, const std::string& api_name);
std::function<std::unique_ptr<Command>(BaseOptions&, CommandTree&)> MakeSubCmdFunc(
    const std::string& api_name);
void RegisterSubCmds(BaseOptions& b, CommandTree& root);
// Builds the whole tree; throws on failure.
std::unique_ptr<Program> RootCmd();

// Parses `args` (without the program name), runs the selected command and
// returns the exit status: 0 success or help, 1 failure, 255 when the command
// log cannot be prepared.
int Execute(Program& program, const std::vector<std::string>& args, RunContext& ctx);

// The whole program over a context: builds the tree, executes, returns the
// exit status.
int Main(const std::vector<std::string>& args, RunContext& ctx);

}  // namespace xfr::cli
