// The configuration file and the --config-path parameter files: JSON text read
// into the connection settings and into the most deeply nested request record,
// merged into the pre-built record the way create-job's pre-run reads it.
#include <string>

#include "cli/settings.h"
#include "codec/fields.h"
#include "codec/json.h"
#include "commands/create_job.h"
#include "core/error.h"
#include "service/job.h"
#include "targets.h"

namespace xfr::fuzz {
namespace {

// Whatever a file leaves in a record (even one that failed on a type
// mismatch, which keeps what it read) is written out and read back into a
// fresh record unchanged: the reader and the writer agree on every value.
template <class R>
void CheckRoundTrip(const R& decoded) {
  const codec::Value first = codec::ToValue(decoded);
  R again{};
  try {
    cli::DecodeConfigFile(codec::WriteJson(first), again);
  } catch (const Error&) {
    XFR_FUZZ_CHECK(!"a record's own JSON is refused by the file reader");
  }
  XFR_FUZZ_CHECK(codec::ToValue(again) == first);
}

}  // namespace

void FuzzConfig(std::string_view data) {
  const std::string text(data);

  cli::BaseOptions base;
  try {
    cli::DecodeConfigFile(text, base);
  } catch (const Error&) {
  }
  CheckRoundTrip(base);

  service::CreateJobInfo info = commands::WithEveryNestedRecord();
  bool decoded = true;
  try {
    cli::DecodeConfigFile(text, info);
  } catch (const Error&) {
    decoded = false;
  }
  CheckRoundTrip(info);
  if (decoded) {
    try {
      info.Validate();
    } catch (const Error&) {
    }
  }
}

}  // namespace xfr::fuzz
