#include "cli/settings.h"

#include <istream>
#include <ostream>

#include "cli/envelope.h"
#include "cli/flag_helpers.h"
#include "codec/convert.h"
#include "core/error.h"
#include "core/files.h"
#include "core/strings.h"

namespace xfr::cli {

std::string GetConfigFilePath(const RunContext& ctx) {
  std::string home = ctx.Env("HOME");
  if (home.empty()) home = ctx.Env("USERPROFILE");
  if (home.empty() && ctx.user_home) home = ctx.user_home();
  if (home.empty()) return "";
  while (home.size() > 1 && IsPathSeparator(home.back())) home.pop_back();
  return JoinPath(home, kConfigFileName);
}

void CheckoutBaseOption(const RunContext& ctx, BaseOptions& options) {
  const std::string env_userid = ctx.Env("XFR_USERID");
  const std::string env_endpoint = ctx.Env("XFR_ENDPOINT");
  const std::string env_key_id = ctx.Env("XFR_ACCESSKEYID");
  const std::string env_secret = ctx.Env("XFR_ACCESSKEYSECRET");

  BaseOptions file;
  const std::string path = GetConfigFilePath(ctx);
  if (auto text = path.empty() ? std::nullopt : ReadInputFile(path, /*absent_ok=*/true))
    DecodeConfigFile(*text, file);

  auto pick = [](std::string& field, const std::string& from_file, const std::string& env) {
    if (!field.empty()) return;
    field = from_file.empty() ? env : from_file;
  };
  pick(options.Userid, file.Userid, env_userid);
  pick(options.Endpoint, file.Endpoint, env_endpoint);
  pick(options.AccessKeyId, file.AccessKeyId, env_key_id);
  pick(options.AccessKeySecret, file.AccessKeySecret, env_secret);
}

std::string ReadWholeFile(const std::string& path) {
  return *ReadInputFile(path, /*absent_ok=*/false);
}

std::optional<std::string> ReadAnswer(RunContext& ctx, std::string_view prompt) {
  *ctx.out << prompt << std::flush;
  if (!ctx.in) return std::nullopt;
  // A line counts as answered once anything of it was read, even without its
  // line feed; an empty line is an (empty) answer. An endless line (standard
  // input from /dev/zero) must not take the run's memory: past the bound the
  // answer is refused.
  std::string line;
  bool answered = false;
  char c;
  while (ctx.in->get(c)) {
    answered = true;
    if (c == '\n') break;
    if (line.size() == kMaxAnswerBytes) {
      std::string_view question = TrimSpace(prompt);
      if (question.ends_with(':')) question.remove_suffix(1);
      throw ErrorfPlus("the answer to \"" + std::string(question) + "\" is longer than " +
                           std::to_string(kMaxAnswerBytes >> 10) + " KiB; nothing was changed",
                       "InvalidInput");
    }
    line.push_back(c);
  }
  if (!answered) return std::nullopt;
  return std::string(TrimSpace(line));
}

std::optional<std::string> ReadSecretAnswer(RunContext& ctx, std::string_view prompt) {
  if (!ctx.stdin_is_terminal()) return ReadAnswer(ctx, prompt);
  ctx.set_echo(false);
  std::optional<std::string> answer;
  try {
    answer = ReadAnswer(ctx, prompt);
  } catch (...) {
    ctx.set_echo(true);
    throw;
  }
  ctx.set_echo(true);
  *ctx.out << "\n" << std::flush;  // the user's Enter was not echoed
  return answer;
}

std::string ReadInput(RunContext& ctx, std::string_view prompt) {
  return ReadAnswer(ctx, prompt).value_or("");
}

std::string ReadSecretInput(RunContext& ctx, std::string_view prompt) {
  return ReadSecretAnswer(ctx, prompt).value_or("");
}

}  // namespace xfr::cli
