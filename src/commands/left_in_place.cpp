#include "commands/left_in_place.h"

#include <cstdio>
#include <ostream>

#include "cli/root.h"

namespace xfr::commands {
namespace {

// Names and ids come from the user or the service's answer: control bytes are
// written as \xNN so that none can move the cursor or hide a line.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

void CreatedInRun::ReportLeftInPlace(cli::RunContext& ctx) const {
  if (ctx.err == nullptr) return;
  for (const auto& [kind, id] : created_) {
    *ctx.err << cli::kProgramName << ": created ";
    if (id.empty()) {
      *ctx.err << "a " << kind << " (the service's answer named no id)";
    } else {
      *ctx.err << kind << " " << Printable(id);
    }
    *ctx.err << " and left it in place\n";
  }
  ctx.err->flush();
}

}  // namespace xfr::commands
