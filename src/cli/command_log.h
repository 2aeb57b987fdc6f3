#pragma once
// The optional command log: one line per run that reaches the root's pre-run
// hook, appended to <log-dir>/xfrutil.log. Secret values never reach it.
#include <string>
#include <vector>

#include <absl/time/time.h>

#include "cli/parser.h"
#include "core/error.h"

namespace xfr::cli {

inline constexpr const char* kCommandLogFile = "xfrutil.log";

// The log could not be prepared: the run ends at once with exit status -1.
class CommandLogError : public Error {
 public:
  using Error::Error;
};

// The arguments with the value of every secret-bearing flag replaced by the
// mask, in whatever form it was written (-k S, -kS, -k=S, --x-secret S,
// --x-secret=S), and the password of every URL in them written "***"
// (-e http://user:***@host). `values` are the spans the parser recorded.
std::vector<std::string> MaskSecrets(const std::vector<std::string>& args,
                                     const std::vector<ValueSpan>& values);

// "YYYY/MM/DD hh:mm:ss Running command: <args>\n"
std::string CommandLogLine(absl::Time now, absl::TimeZone zone,
                           const std::vector<std::string>& masked_args);

// Creates the directory (0755, with parents) and appends the line to the log
// file (0644); throws CommandLogError on failure.
void AppendCommandLog(const std::string& dir, const std::string& line);

}  // namespace xfr::cli
