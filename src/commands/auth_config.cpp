#include "commands/auth_config.h"

#include <ostream>

#include "cli/settings.h"
#include "codec/json.h"

namespace xfr::commands {

std::unique_ptr<Command> AuthConfigCmd() {
  auto c = std::make_unique<Command>();
  c->name = "auth-config";
  c->short_desc = "create auth config";
  c->args = ArgRule::Any;
  c->skip_root_pre_run = true;
  c->pre_run = [](const Args&, RunContext&) {};
  c->run = RunAuthConfig;
  return c;
}

void RunAuthConfig(RunContext& ctx) {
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

}  // namespace xfr::commands
