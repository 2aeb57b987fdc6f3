#include "cli/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <istream>
#include <ostream>

#include "cli/files.h"
#include "cli/flag_helpers.h"
#include "codec/convert.h"
#include "core/error.h"
#include "core/strings.h"

namespace xfr::cli {
namespace {

Error SysError(const std::string& op, const std::string& path, int err) {
  return Error(op + " " + path + ": " + SystemReason(err));
}

}  // namespace

std::string GetConfigFilePath(const RunContext& ctx) {
  std::string home = ctx.Env("HOME");
  if (home.empty()) home = ctx.Env("USERPROFILE");
  if (home.empty() && ctx.user_home) home = ctx.user_home();
  if (home.empty()) return "";
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home == "/") return std::string("/") + kConfigFileName;
  return home + "/" + kConfigFileName;
}

void CheckoutBaseOption(const RunContext& ctx, BaseOptions& options) {
  const std::string env_userid = ctx.Env("XFR_USERID");
  const std::string env_endpoint = ctx.Env("XFR_ENDPOINT");
  const std::string env_key_id = ctx.Env("XFR_ACCESSKEYID");
  const std::string env_secret = ctx.Env("XFR_ACCESSKEYSECRET");

  BaseOptions file;
  const std::string path = GetConfigFilePath(ctx);
  if (auto text = path.empty() ? std::nullopt : ReadInputFile(path, /*absent_ok=*/true))
    DecodeConfigFile(*text, file);

  auto pick = [](std::string& field, const std::string& from_file, const std::string& env) {
    if (!field.empty()) return;
    field = from_file.empty() ? env : from_file;
  };
  pick(options.Userid, file.Userid, env_userid);
  pick(options.Endpoint, file.Endpoint, env_endpoint);
  pick(options.AccessKeyId, file.AccessKeyId, env_key_id);
  pick(options.AccessKeySecret, file.AccessKeySecret, env_secret);
}

bool Exists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  throw SysError("stat", path, errno);
}

std::string ReadWholeFile(const std::string& path) {
  return *ReadInputFile(path, /*absent_ok=*/false);
}

void WriteFileAtomic(const std::string& path, std::string_view content, unsigned mode) {
  std::string tmp = path + ".tmpXXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) throw SysError("open", path, errno);
  auto fail = [&](const char* op, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return SysError(op, path, err);
  };
  if (::fchmod(fd, mode) != 0) throw fail("chmod", errno);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fail("write", errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) throw fail("sync", errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw SysError("close", path, err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw SysError("rename", path, err);
  }
  // Make the rename itself durable.
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::optional<std::string> ReadAnswer(RunContext& ctx, std::string_view prompt) {
  *ctx.out << prompt << std::flush;
  std::string line;
  // A line counts as answered once anything of it was read, even without its
  // line feed; an empty line is an (empty) answer.
  if (!ctx.in || !std::getline(*ctx.in, line)) return std::nullopt;
  return std::string(TrimSpace(line));
}

std::optional<std::string> ReadSecretAnswer(RunContext& ctx, std::string_view prompt) {
  if (!ctx.stdin_is_terminal()) return ReadAnswer(ctx, prompt);
  ctx.set_echo(false);
  std::optional<std::string> answer;
  try {
    answer = ReadAnswer(ctx, prompt);
  } catch (...) {
    ctx.set_echo(true);
    throw;
  }
  ctx.set_echo(true);
  *ctx.out << "\n" << std::flush;  // the user's Enter was not echoed
  return answer;
}

std::string ReadInput(RunContext& ctx, std::string_view prompt) {
  return ReadAnswer(ctx, prompt).value_or("");
}

std::string ReadSecretInput(RunContext& ctx, std::string_view prompt) {
  return ReadSecretAnswer(ctx, prompt).value_or("");
}

}  // namespace xfr::cli
