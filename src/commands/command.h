#pragma once
// How a command is written. Each command (or a small family that shares one
// run step) lives in one file of this folder and exports one registry entry,
// a CommandSpec; everything only it uses stays inside that file, in an
// unnamed namespace within a namespace named after the file (get_job): the
// library is compiled several files to a unit (UNITY_BUILD in
// src/CMakeLists.txt), where the private names of two commands would
// otherwise meet.
//
//   struct Options {...};                       its options record: the shared
//                                               settings, the positional name,
//                                               the request record and its own
//   void Define(Command&, Options&);            its flags, each with its help
//   void Resolve(Options&, const Args&, RunContext&);
//                                               pre-run: stores the positional
//                                               argument, merges the flags with
//                                               the --config-path file, checks
//   void Run(Options&, RunContext&);            talks to the service through
//                                               ctx.Client() and prints one
//                                               success envelope, or throws a
//                                               failure tagged with its code
//
//   extern const CommandSpec kGetJob{
//       "get-job", "get job", ArgRule::ExactlyOne,
//       Bind<get_job::Options, get_job::Define, get_job::Resolve, get_job::Run>};
//
// and registry.cpp lists it. Steps never print failures: the entry point prints
// the one failure envelope of the run.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_spec.h"
#include "cli/envelope.h"
#include "cli/flag_helpers.h"
#include "cli/load_config.h"
#include "cli/parser.h"
#include "cli/run_context.h"
#include "cli/settings.h"
#include "commands/service_call.h"
#include "service/client.h"

namespace xfr::commands {

using cli::ArgRule;
using cli::Command;
using cli::CommandSpec;
using cli::RunContext;
using Args = std::vector<std::string>;

// The flag registration of a command without flags of its own.
template <class Options>
void NoFlags(Command&, Options&) {}

// Makes the command of `spec`: a fresh Options bound to the run's settings
// (an Options with an OpType learns the name it was built for), its flags,
// and its two steps. The options record lives as long as the command, so the
// flags bound into it stay valid.
template <class Options, auto Define, auto Resolve, auto Run>
std::unique_ptr<Command> Build(const CommandSpec& spec, cli::BaseOptions& base) {
  auto options = std::make_shared<Options>();
  Options* o = options.get();
  o->Base = &base;
  if constexpr (requires { o->OpType; }) o->OpType = std::string(spec.name);
  auto c = std::make_unique<Command>();
  c->name = std::string(spec.name);
  c->short_desc = std::string(spec.short_desc);
  c->args = spec.args;
  Define(*c, *o);
  c->pre_run = [o](const Args& args, RunContext& ctx) { Resolve(*o, args, ctx); };
  c->run = [o](RunContext& ctx) { Run(*o, ctx); };
  c->state = std::move(options);
  return c;
}

template <class Options, auto Define, auto Resolve, auto Run>
inline constexpr auto Bind = &Build<Options, Define, Resolve, Run>;

// The delete confirmation shared by the delete commands: "y" goes on, "n"
// fails "CancelOperation" with `cancel_text`, anything else "InvalidInput".
void ConfirmOrFail(RunContext& ctx, const std::string& prompt, const std::string& cancel_text,
                   const std::string& invalid_text);

}  // namespace xfr::commands
