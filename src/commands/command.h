#pragma once
// The shape every command follows, one file per command family:
//
//   XCmd(std::shared_ptr<XOptions>)           -> the Command: name, short text,
//                                                argument rule, pre-run and run
//   RegisterXFlags(Command&, XOptions&)       -> binds the local flags
//   CheckoutXOptions(XOptions&, args, ctx)    -> pre-run: stores the positional
//                                                argument, merges flags with the
//                                                --config-path file, checks
//   RunX(XOptions&, RunContext&)              -> run step: talks to the service and
//                                                prints one success envelope, or
//                                                throws a failure tagged with
//                                                ErrorfPlus / CallTagged
//
// The options record lives in Command::state, so the flags bound into it stay
// valid. Steps never print failures: the entry point prints the one failure
// envelope of the run. Everything outside the process is reached through the
// RunContext (output, input, terminal, clock, environment).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/envelope.h"
#include "cli/flag_helpers.h"
#include "cli/load_config.h"
#include "cli/options.h"
#include "cli/parser.h"
#include "cli/run_context.h"

namespace xfr::commands {

using cli::ArgRule;
using cli::Command;
using cli::RunContext;
using Args = std::vector<std::string>;

// A command bound to its options record: the pre-run and run steps receive it.
template <class Options>
std::unique_ptr<Command> MakeCommand(
    std::string name, std::string short_desc, ArgRule rule, std::shared_ptr<Options> options,
    void (*pre_run)(Options&, const Args&, RunContext&), void (*run)(Options&, RunContext&)) {
  auto c = std::make_unique<Command>();
  c->name = std::move(name);
  c->short_desc = std::move(short_desc);
  c->args = rule;
  Options* o = options.get();
  c->state = std::move(options);
  c->pre_run = [o, pre_run](const Args& args, RunContext& ctx) { pre_run(*o, args, ctx); };
  c->run = [o, run](RunContext& ctx) { run(*o, ctx); };
  return c;
}

// The failure of a command whose service steps are not built yet.
[[noreturn]] void NotImplemented(const std::string& command);

// The delete confirmation shared by the delete commands: "y" goes on, "n"
// fails "CancelOperation" with `cancel_text`, anything else "InvalidInput".
void ConfirmOrFail(RunContext& ctx, const std::string& prompt, const std::string& cancel_text,
                   const std::string& invalid_text);

}  // namespace xfr::commands
