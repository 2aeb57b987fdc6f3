#pragma once
// What a command made of several calls has created so far in its run.
// Commands never roll back: when a later step fails, what was created stays,
// and the failure envelope names only the call that failed. So that a script
// or a user can tidy up (or knows that a rerun will find it), the run says on
// standard error what it leaves behind, one line per resource, before the
// envelope is printed.
#include <string>
#include <utility>
#include <vector>

#include "cli/run_context.h"

namespace xfr::commands {

class CreatedInRun {
 public:
  // `kind` as a user reads it ("tunnel"), `id` the name or id the service
  // knows it by; empty when the service's answer did not say.
  void Add(std::string kind, std::string id) {
    created_.emplace_back(std::move(kind), std::move(id));
  }

  // Runs the command's steps; a failure they throw leaves its lines on
  // standard error and goes on up unchanged.
  template <class Steps>
  void Guard(cli::RunContext& ctx, Steps&& steps) {
    try {
      std::forward<Steps>(steps)();
    } catch (...) {
      ReportLeftInPlace(ctx);
      throw;
    }
  }

  // "xfrutil: created tunnel t-1 and left it in place", in the order made.
  void ReportLeftInPlace(cli::RunContext& ctx) const;

 private:
  std::vector<std::pair<std::string, std::string>> created_;
};

}  // namespace xfr::commands
