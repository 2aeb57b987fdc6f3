#include "cli/command_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/files.h"
#include "core/mask.h"

namespace xfr::cli {
namespace {

void MakeDirs(const std::string& dir) {
  std::string path;
  size_t pos = 0;
  while (pos <= dir.size()) {
    size_t next = dir.find('/', pos);
    if (next == std::string::npos) next = dir.size();
    path = dir.substr(0, next);
    pos = next + 1;
    if (path.empty()) continue;  // leading "/"
    if (::mkdir(path.c_str(), 0755) == 0) continue;
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (err == EEXIST) err = ENOTDIR;
    throw CommandLogError("mkdir " + path + ": " + SystemReason(err));
  }
}

}  // namespace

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
  MakeDirs(dir);
  std::string path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + kCommandLogFile;
  int fd = -1;
  try {
    fd = OpenRegularForAppend(path, 0644);
  } catch (const Error& e) {
    throw CommandLogError(e.Text());
  }
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // the log is best effort once it is open
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace xfr::cli
