#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace xfr {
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

Error SysError(const std::string& op, const std::string& path, int err) {
  return Error(op + " " + path + ": " + SystemReason(err));
}

}  // namespace

bool IsPathSeparator(char c) { return c == '/'; }
char PathSeparatorAfter(const std::string&) { return '/'; }

std::optional<std::string> ReadRegularFile(const std::string& path, bool absent_ok,
                                           size_t max_bytes, std::string_view what) {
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
    return Error("read " + path + ": the file is larger than " + std::to_string(max_bytes >> 20) +
                 " MiB (" + size + "); " + std::string(what));
  };
  if (static_cast<uint64_t>(st.st_size) > max_bytes)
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
    if (out.size() > max_bytes) throw fail(too_large("it grew while being read"));
  }
  ::close(fd);
  return out;
}

namespace {

// Opens the regular file at `path` for appending (created with `mode` when
// missing) without ever blocking, and returns its descriptor.
int OpenRegularForAppend(const std::string& path, unsigned mode) {
  // O_NOFOLLOW: a link in the log's place would have the run append to
  // whatever file it names.
  int fd = ::open(path.c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP) throw Error("open " + path + ": not a regular file (it is a symbolic link)");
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

// After mkdir of `path` failed with `err`: returns when a folder is there
// already, throws the failure otherwise.
void AcceptFolderThere(const std::string& path, int err) {
  struct stat st {};
  if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  throw Error("mkdir " + path + ": " + SystemReason(err == EEXIST ? ENOTDIR : err));
}

}  // namespace

void MakeDirectories(const std::string& dir) {
  std::string path;
  size_t pos = 0;
  while (pos <= dir.size()) {
    size_t next = dir.find('/', pos);
    if (next == std::string::npos) next = dir.size();
    path = dir.substr(0, next);
    pos = next + 1;
    if (path.empty()) continue;  // leading "/"
    if (::mkdir(path.c_str(), 0755) != 0) AcceptFolderThere(path, errno);
  }
}

void MakePrivateDirectory(const std::string& dir) {
  const size_t cut = dir.find_last_of('/');
  if (cut != std::string::npos && cut > 0) MakeDirectories(dir.substr(0, cut));
  if (::mkdir(dir.c_str(), 0700) != 0) AcceptFolderThere(dir, errno);
}

std::string OthersWhoMayRead(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw SysError("stat", path, errno);
  const bool group = (st.st_mode & S_IRGRP) != 0, others = (st.st_mode & S_IROTH) != 0;
  if (!group && !others) return "";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  const char* who = group && others ? "the group and others" : group ? "the group" : "others";
  return std::string(who) + " (mode " + mode + ")";
}

void AppendToRegularFile(const std::string& path, std::string_view text, unsigned mode) {
  const int fd = OpenRegularForAppend(path, mode);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // best effort once the file is open
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

bool Exists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  throw SysError("stat", path, errno);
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


}  // namespace xfr
