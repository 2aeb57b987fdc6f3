#pragma once
// Shared helpers of the cli unit tests: a scratch directory, a context over
// string streams, and running a command's pre-run step through the real tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/root.h"
#include "support/scratch_dir.h"
#include "cli/run_context.h"
#include "core/error.h"

namespace xfr::cli::testing {

using xfr::testing::ScratchDir;

struct FakeContext {
  std::ostringstream out;
  std::istringstream in;
  std::map<std::string, std::string> env;
  RunContext ctx;

  explicit FakeContext(std::string input = "") : in(std::move(input)) {
    ctx.out = &out;
    ctx.in = &in;
    ctx.now = [] { return absl::FromUnixSeconds(1719419400); };  // 2024-06-26T16:30:00Z
    ctx.local_zone = absl::UTCTimeZone();
    ctx.getenv = [this](const std::string& k) -> std::optional<std::string> {
      auto it = env.find(k);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  }
};

// Parses `args` with the real tree and runs the selected command's pre-run
// step; returns its options record.
template <class Options>
struct PreRun {
  std::unique_ptr<Program> program = RootCmd();
  FakeContext fake;
  Options* options = nullptr;

  explicit PreRun(const std::vector<std::string>& args) {
    ParseResult r = program->tree.Parse(args);
    options = static_cast<Options*>(r.command->state.get());
    r.command->pre_run(r.positional, fake.ctx);
  }
};

// The failure text of a pre-run step, or "" when it succeeds.
inline std::string PreRunFailure(const std::vector<std::string>& args) {
  auto program = RootCmd();
  FakeContext fake;
  try {
    ParseResult r = program->tree.Parse(args);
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

}  // namespace xfr::cli::testing
