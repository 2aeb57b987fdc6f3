#pragma once
// A run context over string streams, a fixed clock (2024-06-26T16:30:00Z, in
// UTC) and a map of environment variables; and the pre-run failure of a command
// line run through the real tree.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/root.h"
#include "cli/run_context.h"
#include "commands/registry.h"
#include "core/error.h"
#include "support/scratch_dir.h"

namespace xfr::testing {

struct FakeContext {
  std::ostringstream out;
  std::istringstream in;
  std::map<std::string, std::string> env;
  cli::RunContext ctx;

  explicit FakeContext(std::string input = "") : in(std::move(input)) {
    ctx.out = &out;
    ctx.in = &in;
    ctx.now = [] { return absl::FromUnixSeconds(1719419400); };  // 2024-06-26T16:30:00Z
    ctx.local_zone = absl::UTCTimeZone();
    ctx.sleep = [](absl::Duration) {};
    ctx.getenv = [this](const std::string& k) -> std::optional<std::string> {
      auto it = env.find(k);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  }
};

// The program's own command tree.
inline std::unique_ptr<cli::Program> ProgramTree() { return cli::RootCmd(commands::Registry()); }

// The failure text of a command's pre-run step, or "" when it succeeds.
inline std::string PreRunFailure(const std::vector<std::string>& args) {
  auto program = ProgramTree();
  FakeContext fake;
  try {
    cli::ParseResult r = program->tree.Parse(args);
    fake.ctx.base = program->base.get();
    r.command->pre_run(r.positional, fake.ctx);
  } catch (const Error& e) {
    return e.Text();
  }
  return "";
}

// The failure text that ErrorfPlus makes of a message and a code.
inline std::string Tagged(const std::string& message, const std::string& code) {
  return "{\"ErrorMsg\":\"" + message + "\",\"ErrorCode\":\"" + code + "\"}";
}

}  // namespace xfr::testing
