#pragma once
// LoadConfig: applies the --config-path file to a freshly made request record.
#include <string>

#include "cli/envelope.h"
#include "cli/settings.h"
#include "core/files.h"

namespace xfr::cli {

// When a file exists at `path` (an empty path means none), decodes its JSON
// into `target`: keys matched without regard to case, unknown keys ignored,
// null clears a member. Failures are tagged "FileStatErr", "FileReadErr" or
// "JsonUnmarshalErr".
template <class R>
void LoadConfig(const std::string& path, R& target) {
  bool exists = CallTagged("FileStatErr", [&] { return Exists(path); });
  if (!exists) return;
  std::string text = CallTagged("FileReadErr", [&] { return ReadWholeFile(path); });
  CallTagged("JsonUnmarshalErr", [&] { DecodeConfigFile(text, target); });
}

}  // namespace xfr::cli
