#pragma once
// The files a run reads or appends to besides the service: the configuration
// file, --config-path parameter files, trusted certificates and the command
// log. Each must be a regular file: a named pipe would block the run for
// ever, a device such as /dev/zero would be read until memory runs out. The kind is checked on the
// opened descriptor (opened without blocking), so nothing can be swapped in
// between the check and the use.
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace xfr {

// Configuration and parameter files are small JSON documents; anything larger
// is refused before it is read.
inline constexpr size_t kMaxInputFileBytes = size_t{1} << 20;
inline constexpr std::string_view kInputFileKind =
    "a configuration or parameter file is a small JSON document";

// How the system writes paths: whether a character separates folders ('/'
// everywhere, '\\' on Windows too), and the separator to write after `dir`
// ('/'; on Windows the one `dir` is written with, '\\' when it holds none).
bool IsPathSeparator(char c);
char PathSeparatorAfter(const std::string& dir);

// `name` in folder `dir`: joined with the folder's separator unless `dir`
// ends with one (or is empty).
std::string JoinPath(const std::string& dir, const std::string& name);

// The system's text for errno `err`, starting in lower case ("no such file or
// directory").
std::string SystemReason(int err);

// The whole regular file at `path`, of at most `max_bytes` bytes (a whole
// number of MiB). Throws xfr::Error naming the path and the reason: it cannot
// be opened or read, it is not a regular file (a named pipe, a device, a
// directory), or it is larger than `max_bytes` ("read <path>: the file is
// larger than <n> MiB (<size>); <what>"). With `absent_ok` a path that does
// not exist gives nullopt instead.
std::optional<std::string> ReadRegularFile(const std::string& path, bool absent_ok,
                                           size_t max_bytes, std::string_view what);

// A configuration or parameter file: ReadRegularFile with their bound.
inline std::optional<std::string> ReadInputFile(const std::string& path, bool absent_ok) {
  return ReadRegularFile(path, absent_ok, kMaxInputFileBytes, kInputFileKind);
}

// Appends `text` to the regular file at `path` (created with `mode` when
// missing), never blocking on a file of another kind. Throws xfr::Error
// ("open <path>: <reason>") when it cannot be opened; writing is best effort.
void AppendToRegularFile(const std::string& path, std::string_view text, unsigned mode);

// True when the path exists; false when the file system says it does not;
// throws the failure for any other error.
bool Exists(const std::string& path);

// Replaces `path` with `content` (permission bits `mode`) through a temporary
// file beside it, flushed to disk and renamed over the old file, so a failed
// write never leaves a truncated or missing file.
void WriteFileAtomic(const std::string& path, std::string_view content, unsigned mode);

// Makes the folder `dir` and those above it that are missing. Throws
// xfr::Error ("mkdir <folder>: <reason>").
void MakeDirectories(const std::string& dir);

// Makes the folder `dir` (and those above it, as MakeDirectories does) so that
// only the current user may enter it: mode 0700, or on Windows an access list
// granting the user alone. A folder already there is left as it is.
void MakePrivateDirectory(const std::string& dir);

// Who besides the current user may read the file at `path`: "" when nobody
// may (mode 0600 or tighter; on Windows an access list whose grants go only
// to the user, the system and the administrators), else who may, in words
// ("the group and others (mode 0644)"; "Everyone, BUILTIN\\Users"). Throws
// xfr::Error naming the path when its status cannot be read.
std::string OthersWhoMayRead(const std::string& path);

}  // namespace xfr
