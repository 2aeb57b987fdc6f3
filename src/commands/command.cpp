/*
 * Asks one question and throws for any reply other than an exact lower-case "y", so a plain return
 * means go on.
 */
#include "commands/command.h"

namespace xfr::commands {

void ConfirmOrFail(RunContext& ctx, const std::string& prompt, const std::string& cancel_text,
                   const std::string& invalid_text) {
  std::string answer = cli::ReadInput(ctx, prompt);
  if (answer == "y") return;
  if (answer == "n") throw cli::ErrorfPlus(cancel_text, "CancelOperation");
  throw cli::ErrorfPlus(invalid_text, "InvalidInput");
}

}  // namespace xfr::commands
