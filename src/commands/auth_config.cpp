// auth-config: asks for the connection settings and writes the configuration
// file. It needs no service and skips the root's pre-run hook (no command log,
// no settings resolution).
#include <ostream>

#include "cli/settings.h"
#include "codec/json.h"
#include "commands/command.h"

namespace xfr::commands {

namespace {

void Run(RunContext& ctx) {
  cli::BaseOptions answers;
  answers.AccessKeyId = cli::ReadInput(ctx, "please input Access Key (AK): ");
  answers.AccessKeySecret = cli::ReadSecretInput(ctx, "please input Secret Key (SK): ");
  answers.Endpoint = cli::ReadInput(ctx, "please input Endpoint: ");
  answers.Userid = cli::ReadInput(ctx, "please input User ID: ");

  std::string text = cli::CallTagged(
      "MarshalIndentErr", [&] { return codec::WriteJsonIndent(codec::ToValue(answers), "  "); });
  const std::string path = cli::GetConfigFilePath(ctx);
  cli::CallTagged("OsWriteFileErr", [&] { cli::WriteFileAtomic(path, text, 0600); });
  *ctx.out << "config has been saved to " << path << "\n" << std::flush;
}

std::unique_ptr<Command> Build(const CommandSpec& spec, cli::BaseOptions&) {
  auto c = std::make_unique<Command>();
  c->name = std::string(spec.name);
  c->short_desc = std::string(spec.short_desc);
  c->args = spec.args;
  c->skip_root_pre_run = true;
  c->pre_run = [](const Args&, RunContext&) {};
  c->run = Run;
  return c;
}

}  // namespace

extern const CommandSpec kAuthConfig{"auth-config", "create auth config", ArgRule::Any, Build};

}  // namespace xfr::commands
