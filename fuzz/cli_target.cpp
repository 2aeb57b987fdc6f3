// The command line over the program's own command tree: parsing, the failure
// envelope of a refused line, the help texts, and the command log's masking of
// secret values.
#include <map>
#include <string>
#include <vector>

#include <absl/time/time.h>

#include "cli/command_log.h"
#include "cli/envelope.h"
#include "cli/root.h"
#include "commands/registry.h"
#include "common.h"
#include "core/error.h"
#include "targets.h"

namespace xfr::fuzz {
namespace {

constexpr const char* kLogTime = "2024-01-02 03:04:05";

// Every letter and digit moved one step on in its own range; everything else
// kept. A value changed this way is still seen as a flag, a "--", an "=" form
// or a plain word exactly as before, so the line parses the same way.
std::string Rotate(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = c == 'z' ? 'a' : static_cast<char>(c + 1);
    else if (c >= 'A' && c <= 'Z') c = c == 'Z' ? 'A' : static_cast<char>(c + 1);
    else if (c >= '0' && c <= '9') c = c == '9' ? '0' : static_cast<char>(c + 1);
  }
  return s;
}

std::string LogLine(const std::vector<std::string>& args, const cli::ParseResult& r) {
  return cli::CommandLogLine(absl::UnixEpoch(), absl::UTCTimeZone(),
                             cli::MaskSecrets(args, r.values));
}

}  // namespace

void FuzzCli(std::string_view data) {
  const std::vector<std::string> args = SplitAtNul(data);
  auto program = cli::RootCmd(commands::Registry());
  cli::CommandTree& tree = program->tree;
  cli::ParseResult r;
  try {
    r = tree.Parse(args);
  } catch (const Error& e) {
    // A refused line still ends in one well-formed failure envelope.
    CheckFailureEnvelope(cli::FailRespText(e, kLogTime));
    return;
  }
  if (r.action == cli::ParseResult::Action::Help) {
    const std::string help = r.command ? tree.CommandHelp(*r.command) : tree.RootHelp();
    XFR_FUZZ_CHECK(!help.empty());
    return;
  }
  if (r.action != cli::ParseResult::Action::Run) return;
  XFR_FUZZ_CHECK(r.command != nullptr);

  // Every recorded span points at the value its flag ended up with (the last
  // one given wins), which is what the masking relies on.
  std::map<const cli::Flag*, const cli::ValueSpan*> last;
  for (const auto& v : r.values) {
    XFR_FUZZ_CHECK(v.flag != nullptr && v.token < args.size());
    XFR_FUZZ_CHECK(v.offset <= args[v.token].size());
    last[v.flag] = &v;
  }
  for (const auto& [flag, span] : last) {
    if (flag->type == cli::FlagType::String)
      XFR_FUZZ_CHECK(*flag->string_target == args[span->token].substr(span->offset));
  }

  // The log line must not depend on any secret value: the same line with every
  // secret value changed parses the same way and logs the same text.
  const std::string line = LogLine(args, r);
  std::vector<std::string> changed = args;
  bool any_secret = false;
  for (const auto& v : r.values) {
    if (!cli::IsSecretFlag(*v.flag)) continue;
    std::string& t = changed[v.token];
    t = t.substr(0, v.offset) + Rotate(t.substr(v.offset));
    any_secret = true;
  }
  if (!any_secret) return;
  auto program2 = cli::RootCmd(commands::Registry());
  cli::ParseResult r2;
  try {
    r2 = program2->tree.Parse(changed);
  } catch (const Error&) {
    XFR_FUZZ_CHECK(!"changing a secret value changed whether the line parses");
  }
  XFR_FUZZ_CHECK(r2.action == r.action && r2.command && r2.command->name == r.command->name);
  XFR_FUZZ_CHECK(r2.positional == r.positional);
  XFR_FUZZ_CHECK(LogLine(changed, r2) == line);
}

}  // namespace xfr::fuzz
