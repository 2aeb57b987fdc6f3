#include "cli/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace xfr::cli {
namespace {

std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

Error NotRegular(const std::string& path, mode_t mode) {
  return Error("open " + path + ": not a regular file (it is " + KindOf(mode) + ")");
}

}  // namespace

std::string SystemReason(int err) {
  std::string s = std::strerror(err);
  if (s.size() > 1 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z'))
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::optional<std::string> ReadInputFile(const std::string& path, bool absent_ok) {
  // O_NONBLOCK: opening a named pipe must not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (absent_ok && err == ENOENT) return std::nullopt;
    throw Error("open " + path + ": " + SystemReason(err));
  }
  auto fail = [&](Error e) {
    ::close(fd);
    return e;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw fail(Error("stat " + path + ": " + SystemReason(errno)));
  if (!S_ISREG(st.st_mode)) throw fail(NotRegular(path, st.st_mode));
  auto too_large = [&](const std::string& size) {
    return Error("read " + path + ": the file is larger than 1 MiB (" + size +
                 "); a configuration or parameter file is a small JSON document");
  };
  if (static_cast<uint64_t>(st.st_size) > kMaxInputFileBytes)
    throw fail(too_large(std::to_string(st.st_size) + " bytes"));
  // The size can change after fstat: never read more than the limit.
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fail(Error("read " + path + ": " + SystemReason(errno)));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > kMaxInputFileBytes) throw fail(too_large("it grew while being read"));
  }
  ::close(fd);
  return out;
}

int OpenRegularForAppend(const std::string& path, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  mode);
  if (fd < 0) {
    int err = errno;
    // A named pipe nobody reads (or a device without its unit) refuses a
    // non-blocking open for writing with ENXIO.
    if (err == ENXIO) throw Error("open " + path + ": not a regular file");
    throw Error("open " + path + ": " + SystemReason(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    throw Error("stat " + path + ": " + SystemReason(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw NotRegular(path, st.st_mode);
  }
  // Appends to a regular file do not block; later writes need no special flag.
  return fd;
}

}  // namespace xfr::cli
