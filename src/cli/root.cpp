#include "cli/root.h"

#include <ostream>

#include "cli/command_log.h"
#include "cli/envelope.h"
#include "commands/address.h"
#include "commands/agent.h"
#include "commands/auth_config.h"
#include "commands/deploy_agent.h"
#include "commands/job.h"
#include "commands/job_status.h"
#include "commands/list.h"
#include "commands/report.h"
#include "commands/retry_job.h"
#include "commands/tunnel.h"

namespace xfr::cli {
namespace {

using namespace xfr::commands;

// Builds a command over a fresh options record bound to the shared settings.
template <class Options>
std::unique_ptr<Command> Build(BaseOptions& b,
                               std::unique_ptr<Command> (*builder)(std::shared_ptr<Options>),
                               void (*register_flags)(Command&, Options&),
                               const std::function<void(Options&)>& prebuild = {}) {
  auto o = std::make_shared<Options>();
  o->Base = &b;
  if (prebuild) prebuild(*o);
  Options& ref = *o;
  auto cmd = builder(std::move(o));
  if (register_flags) register_flags(*cmd, ref);
  return cmd;
}

template <class Options>
std::unique_ptr<Command> BuildPlain(BaseOptions& b,
                                    std::unique_ptr<Command> (*builder)(std::shared_ptr<Options>)) {
  return Build<Options>(b, builder, nullptr);
}

void RootPreRun(BaseOptions& base, const std::vector<std::string>& args, const ParseResult& r,
                RunContext& ctx) {
  if (!base.LogDir.empty()) {
    AppendCommandLog(base.LogDir,
                     CommandLogLine(ctx.now(), ctx.local_zone, MaskSecrets(args, r.values)));
  }
  CheckoutBaseOption(ctx, base);
}

}  // namespace

const std::vector<std::string>& SubCommandNames() {
  static const std::vector<std::string> names = {
      "create-tunnel",  "get-tunnel",     "list-tunnel",      "update-tunnel", "delete-tunnel",
      "create-agent",   "get-agent",      "list-agent",       "delete-agent",  "create-address",
      "get-address",    "list-address",   "update-address",   "delete-address", "auth-config",
      "create-job",     "get-job",        "list-job-history", "delete-job",    "start-job",
      "pause-job",      "close-job",      "update-qos",       "list-job",      "verify-address",
      "create-report",  "get-report",     "deploy-agent",     "retry-job",     "get-job-result",
      "get-agent-status", "get-job-status"};
  return names;
}

void RegisterRootFlags(BaseOptions& b, CommandTree& root) {
  StringVar(root.persistent, &b.Endpoint, "endpoint", 'e', "", "endpoint");
  StringVar(root.persistent, &b.Userid, "userid", 'u', "", "userid");
  StringVar(root.persistent, &b.AccessKeyId, "access-key-id", 'i', "", "access-key-id");
  StringVar(root.persistent, &b.AccessKeySecret, "access-key-secret", 'k', "",
            "access-key-secret");
  StringVar(root.persistent, &b.ConfigPath, "config-path", 'c', "", "config-path");
  StringVar(root.persistent, &b.LogDir, "log-dir", 0, "", "log-dir");
  StringVar(root.persistent, &b.RegionId, "regionid", 'r', "", "regionid");
}

std::unique_ptr<Command> RegisterSubCmd(BaseOptions& b, const std::string& n) {
  if (n == "create-tunnel")
    return Build<CreateTunnelOptions>(b, CreateTunnelCmd, RegisterCreateTunnelFlags,
                                      [](auto& o) { o.Config.TunnelQos.emplace(); });
  if (n == "get-tunnel") return BuildPlain<GetTunnelOptions>(b, GetTunnelCmd);
  if (n == "list-tunnel")
    return Build<ListTunnelOptions>(b, ListTunnelCmd, RegisterListTunnelFlags);
  if (n == "update-tunnel")
    return Build<UpdateTunnelOptions>(b, UpdateTunnelCmd, RegisterUpdateTunnelFlags,
                                      [](auto& o) { o.Config.TunnelQos.emplace(); });
  if (n == "delete-tunnel")
    return Build<DeleteTunnelOptions>(b, DeleteTunnelCmd, RegisterDeleteTunnelFlags);
  if (n == "create-agent")
    return Build<CreateAgentOptions>(b, CreateAgentCmd, RegisterCreateAgentFlags);
  if (n == "get-agent") return BuildPlain<GetAgentOptions>(b, GetAgentCmd);
  if (n == "list-agent") return Build<ListAgentOptions>(b, ListAgentCmd, RegisterListAgentFlags);
  if (n == "delete-agent")
    return Build<DeleteAgentOptions>(b, DeleteAgentCmd, RegisterDeleteAgentFlags);
  if (n == "create-address")
    return Build<CreateAddressOptions>(b, CreateAddressCmd, RegisterCreateAddressFlags,
                                       [](auto& o) {
                                         o.Config.AddressDetail.emplace().HdfsAuthConfig.emplace();
                                       });
  if (n == "get-address") return BuildPlain<GetAddressOptions>(b, GetAddressCmd);
  if (n == "list-address")
    return Build<ListAddressOptions>(b, ListAddressCmd, RegisterListAddressFlags);
  if (n == "update-address")
    return Build<UpdateAddressOptions>(b, UpdateAddressCmd, RegisterUpdateAddressFlags);
  if (n == "delete-address")
    return Build<DeleteAddressOptions>(b, DeleteAddressCmd, RegisterDeleteAddressFlags);
  if (n == "auth-config") return AuthConfigCmd();
  if (n == "create-job")
    return Build<CreateJobOptions>(b, CreateJobCmd, RegisterCreateJobFlags,
                                   [](auto& o) { o.Config = commands::FreshCreateJobInfo(); });
  if (n == "get-job") return Build<GetJobOptions>(b, GetJobCmd, RegisterGetJobFlags);
  if (n == "list-job-history")
    return Build<ListJobHistoryOptions>(b, ListJobHistoryCmd, RegisterListJobHistoryFlags);
  if (n == "delete-job") return Build<DeleteJobOptions>(b, DeleteJobCmd, RegisterDeleteJobFlags);
  if (n == "start-job" || n == "pause-job" || n == "close-job" || n == "update-qos") {
    auto o = std::make_shared<UpdateJobOptions>();
    o->Base = &b;
    o->Config.ImportQos.emplace();
    UpdateJobOptions& ref = *o;
    auto cmd = UpdateJobCmd(std::move(o), n);
    RegisterUpdateJobFlags(*cmd, ref);
    return cmd;
  }
  if (n == "list-job") return Build<ListJobOptions>(b, ListJobCmd, RegisterListJobFlags);
  if (n == "verify-address") return BuildPlain<VerifyAddressOptions>(b, VerifyAddressCmd);
  if (n == "create-report")
    return Build<CreateReportOptions>(b, CreateReportCmd, RegisterCreateReportFlags);
  if (n == "get-report") return Build<GetReportOptions>(b, GetReportCmd, RegisterGetReportFlags);
  if (n == "deploy-agent")
    return Build<DeployAgentOptions>(b, DeployAgentCmd, RegisterDeployAgentFlags, [](auto& o) {
      o.Config.AgentConfig.emplace();
      o.Config.TunnelConfig.emplace().TunnelQos.emplace();
    });
  if (n == "retry-job") return Build<RetryJobOptions>(b, RetryJobCmd, RegisterRetryJobFlags);
  if (n == "get-job-result")
    return Build<GetJobResultOptions>(b, GetJobResultCmd, RegisterGetJobResultFlags);
  if (n == "get-agent-status") return BuildPlain<GetAgentStatusOptions>(b, GetAgentStatusCmd);
  if (n == "get-job-status") return BuildPlain<GetJobStatusOptions>(b, GetJobStatusCmd);
  return nullptr;
}

std::function<std::unique_ptr<Command>(BaseOptions&, CommandTree&)> MakeSubCmdFunc(
    const std::string& api_name) {
  return [api_name](BaseOptions& b, CommandTree&) { return RegisterSubCmd(b, api_name); };
}

void RegisterSubCmds(BaseOptions& b, CommandTree& root) {
  for (const auto& name : SubCommandNames()) {
    auto cmd = MakeSubCmdFunc(name)(b, root);
    if (cmd) root.AddCommand(std::move(cmd));
  }
}

std::unique_ptr<Program> RootCmd() {
  auto p = std::make_unique<Program>();
  p->tree.name = kProgramName;
  p->tree.short_desc = "xfrutil command line tool";
  p->tree.version = kVersion;
  RegisterRootFlags(*p->base, p->tree);
  RegisterSubCmds(*p->base, p->tree);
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
    if (!cmd.skip_root_pre_run) RootPreRun(*program.base, args, r, ctx);
    if (cmd.pre_run) cmd.pre_run(r.positional, ctx);
    if (cmd.run) cmd.run(ctx);
    return 0;
  } catch (const CommandLogError& e) {
    PrintFailResp(ctx, e);
    return 255;
  } catch (const std::exception& e) {
    PrintFailResp(ctx, e);
    return 1;
  }
}

int Main(const std::vector<std::string>& args, RunContext& ctx) {
  std::unique_ptr<Program> program;
  try {
    program = RootCmd();
  } catch (const std::exception& e) {
    PrintFailResp(ctx, e);
    return 1;
  }
  return Execute(*program, args, ctx);
}

}  // namespace xfr::cli
