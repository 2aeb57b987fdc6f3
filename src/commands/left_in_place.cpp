#include "commands/left_in_place.h"

#include <ostream>

#include "cli/root.h"
#include "core/strings.h"

namespace xfr::commands {

void CreatedInRun::ReportLeftInPlace(cli::RunContext& ctx) const {
  if (ctx.err == nullptr) return;
  for (const auto& [kind, id] : created_) {
    *ctx.err << cli::kProgramName << ": created ";
    if (id.empty()) {
      *ctx.err << "a " << kind << " (the service's answer named no id)";
    } else {
      // Names and ids come from the user or the service's answer: none may
      // move the cursor or hide a line.
      std::string scratch;
      *ctx.err << kind << " " << EscapeControls(id, scratch);
    }
    *ctx.err << " and left it in place\n";
  }
  ctx.err->flush();
}

}  // namespace xfr::commands
