#include "cli/command_log.h"

#include "core/files.h"
#include "core/mask.h"

namespace xfr::cli {
std::vector<std::string> MaskSecrets(const std::vector<std::string>& args,
                                     const std::vector<ValueSpan>& values) {
  std::vector<std::string> out = args;
  for (const auto& v : values) {
    if (!v.flag || !IsSecretFlag(*v.flag) || v.token >= out.size()) continue;
    std::string& t = out[v.token];
    if (v.offset > args[v.token].size()) continue;
    t = args[v.token].substr(0, v.offset) + kSecretMask;
  }
  for (std::string& t : out) t = MaskUrlPasswords(t);
  return out;
}

std::string CommandLogLine(absl::Time now, absl::TimeZone zone,
                           const std::vector<std::string>& masked_args) {
  std::string line = absl::FormatTime("%Y/%m/%d %H:%M:%S", now, zone) + " Running command: ";
  for (size_t i = 0; i < masked_args.size(); ++i) {
    if (i) line += ' ';
    line += masked_args[i];
  }
  return line + "\n";
}

void AppendCommandLog(const std::string& dir, const std::string& line) {
  const std::string path = JoinPath(dir, kCommandLogFile);
  try {
    MakeDirectories(dir);
    AppendToRegularFile(path, line, 0644);
  } catch (const Error& e) {
    throw CommandLogError(e.Text());
  }
}

}  // namespace xfr::cli
