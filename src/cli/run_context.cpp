#include "cli/run_context.h"

#include "cli/client_factory.h"
#include "core/error.h"

namespace xfr::cli {

service::Client& RunContext::Client() {
  if (!client_) {
    if (base == nullptr) throw Error("no connection settings for this run");
    client_ = NewClient(*base, transport);
  }
  return *client_;
}

}  // namespace xfr::cli
