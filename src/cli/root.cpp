#include "cli/root.h"

#include <ostream>

#include "cli/command_log.h"
#include "cli/envelope.h"
#include "core/interrupt.h"

namespace xfr::cli {
namespace {

void RootPreRun(BaseOptions& base, const std::vector<std::string>& args, const ParseResult& r,
                RunContext& ctx) {
  const Command& cmd = *r.command;
  if (!base.LogDir.empty()) {
    try {
      AppendCommandLog(base.LogDir,
                       CommandLogLine(ctx.now(), ctx.local_zone, MaskSecrets(args, r.values)));
    } catch (const CommandLogError& e) {
      if (!cmd.reports_command_log) throw;
      ctx.command_log_failure = e.Text();
    }
  }
  if (!cmd.resolves_own_settings) CheckoutBaseOption(ctx, base);
}

// Prints the failure envelope of a failed run and returns its exit status.
// Whatever failed after a signal failed because of it (an abandoned request,
// input that ended): the envelope says the run was interrupted, unless the
// command said so itself with what it had reached.
int Failed(RunContext& ctx, const std::exception& e, int status) {
  const int signal = InterruptSignal();
  if (signal == 0) {
    PrintFailResp(ctx, e);
    return status;
  }
  if (dynamic_cast<const InterruptedError*>(&e) != nullptr) {
    PrintFailResp(ctx, e);
  } else {
    PrintFailResp(ctx, InterruptedError(signal));
  }
  return InterruptedExitStatus(signal);
}

}  // namespace

void RegisterRootFlags(BaseOptions& b, CommandTree& root) {
  auto& f = root.persistent;
  StringVar(f, &b.Endpoint, "endpoint", 'e', "",
            "service endpoint, e.g. https://region.example.com");
  StringVar(f, &b.Userid, "userid", 'u', "", "user id carried by every request");
  StringVar(f, &b.AccessKeyId, "access-key-id", 'i', "", "access key id");
  StringVar(f, &b.AccessKeySecret, "access-key-secret", 'k', "", "access key secret");
  StringVar(f, &b.ConfigPath, "config-path", 'c', "",
            "JSON parameter file holding the command's request record");
  StringVar(f, &b.LogDir, "log-dir", 0, "", "directory of the command log (xfrutil.log)");
  StringVar(f, &b.RegionId, "regionid", 'r', "", "region id of the service");
}

void RegisterSubCmds(Registry registry, BaseOptions& b, CommandTree& root) {
  for (const CommandSpec* spec : registry) root.AddCommand(spec->build(*spec, b));
}

std::unique_ptr<Program> RootCmd(Registry registry) {
  auto p = std::make_unique<Program>();
  p->tree.name = kProgramName;
  p->tree.short_desc = "xfrutil command line tool";
  p->tree.version = kVersion;
  RegisterRootFlags(*p->base, p->tree);
  RegisterSubCmds(registry, *p->base, p->tree);
  return p;
}

int Execute(Program& program, const std::vector<std::string>& args, RunContext& ctx) {
  CommandTree& tree = program.tree;
  try {
    ParseResult r = tree.Parse(args);
    if (r.action == ParseResult::Action::Version) {
      *ctx.out << tree.name << " version " << tree.version << "\n" << std::flush;
      return 0;
    }
    if (r.action == ParseResult::Action::Help) {
      if (!r.unknown_help_topic.empty())
        *ctx.out << "Unknown help topic [`" << r.unknown_help_topic << "`]\n";
      *ctx.out << (r.command ? tree.CommandHelp(*r.command) : tree.RootHelp()) << std::flush;
      return 0;
    }
    Command& cmd = *r.command;
    ctx.base = program.base.get();
    if (!cmd.skip_root_pre_run) RootPreRun(*program.base, args, r, ctx);
    if (cmd.pre_run) cmd.pre_run(r.positional, ctx);
    if (cmd.run) cmd.run(ctx);
    return ctx.exit_status;
  } catch (const CommandLogError& e) {
    return Failed(ctx, e, 255);
  } catch (const std::exception& e) {
    return Failed(ctx, e, 1);
  }
}

namespace {

// A result that never reached standard output (a full disk, a closed file) is
// no success: the run ends with status 1, and standard error says why, once,
// since no envelope can.
int CheckOutput(int status, RunContext& ctx) {
  if (ctx.out->flush()) return status;
  if (ctx.err) {
    *ctx.err << kProgramName << ": standard output could not be written; the result is lost\n"
             << std::flush;
  }
  return status == 0 ? 1 : status;
}

}  // namespace

int Main(Registry registry, const std::vector<std::string>& args, RunContext& ctx) {
  std::unique_ptr<Program> program;
  try {
    program = RootCmd(registry);
  } catch (const std::exception& e) {
    PrintFailResp(ctx, e);
    return CheckOutput(1, ctx);
  }
  return CheckOutput(Execute(*program, args, ctx), ctx);
}

}  // namespace xfr::cli
