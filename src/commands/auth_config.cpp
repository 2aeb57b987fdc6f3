// auth-config: asks for the connection settings and writes the configuration
// file, or the profile that XFR_PROFILE names. It needs no service and skips the root's pre-run hook (no command log,
// no settings resolution). Input that ends before the last question is
// answered writes nothing: replacing good settings with empty ones would lose
// them. An answered question, even with an empty line, is stored as typed.
#include <ostream>

#include "cli/settings.h"
#include "codec/json.h"
#include "commands/command.h"
#include "core/files.h"

namespace xfr::commands {

namespace auth_config {
namespace {

// The answer to "please input <question>: ".
std::string Ask(RunContext& ctx, std::string_view question, bool secret = false) {
  const std::string prompt = "please input " + std::string(question) + ": ";
  auto answer = secret ? cli::ReadSecretAnswer(ctx, prompt) : cli::ReadAnswer(ctx, prompt);
  if (!answer) {
    throw cli::ErrorfPlus("input ended before the question \"" + std::string(question) +
                              "\" was answered; the configuration file is left unchanged",
                          "InvalidInput");
  }
  return std::move(*answer);
}

void Run(RunContext& ctx) {
  // A profile name that cannot be used is refused before any question.
  const cli::ConfigFile file = cli::SelectConfigFile(ctx);
  cli::BaseOptions answers;
  answers.AccessKeyId = Ask(ctx, "Access Key (AK)");
  answers.AccessKeySecret = Ask(ctx, "Secret Key (SK)", /*secret=*/true);
  answers.Endpoint = Ask(ctx, "Endpoint");
  answers.Userid = Ask(ctx, "User ID");

  std::string text = cli::CallTagged(
      "MarshalIndentErr", [&] { return codec::WriteJsonIndent(codec::ToValue(answers), "  "); });
  const std::string& path = file.path;
  cli::CallTagged("OsWriteFileErr", [&] {
    if (path.empty()) {
      throw Error("no home directory to save the configuration in: HOME and USERPROFILE are "
                  "empty and the user database names none");
    }
    // The profiles' folder is the user's alone, like the files in it.
    if (!file.profile.empty()) MakePrivateDirectory(cli::GetProfileFolder(ctx));
    WriteFileAtomic(path, text, 0600);
  });
  *ctx.out << "config has been saved to " << path;
  if (!file.profile.empty()) *ctx.out << " (profile " << file.profile << ")";
  *ctx.out << "\n" << std::flush;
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
}  // namespace auth_config

extern const CommandSpec kAuthConfig{"auth-config", "create auth config", ArgRule::Any,
                                     auth_config::Build};

}  // namespace xfr::commands
