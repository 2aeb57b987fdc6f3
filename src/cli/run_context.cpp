/*
 * Creates the service client on demand and judges a desktop start from facts the caller gathers.
 */
#include "cli/run_context.h"

#include "cli/client_factory.h"
#include "core/error.h"

namespace xfr::cli {

service::Client& RunContext::Client() {
  if (!client_) {
    if (base == nullptr) throw Error("no connection settings for this run");
    // A throw here leaves client_ empty, so the next call tries again.
    client_ = NewClient(*base, transport);
  }
  return *client_;
}

bool StartedFromDesktop(std::size_t console_processes, bool output_is_console,
                        std::size_t argument_count) {
  // A count of 2 (a shell shares the console) or 0 (the query failed) gives false.
  return console_processes == 1 && output_is_console && argument_count == 0;
}

}  // namespace xfr::cli
