// What the systems' file code shares (files_posix.cpp, files_windows.cpp).
#include "core/files.h"

#include <cstring>
#include <string>

namespace xfr {

// Gives the systems' file code one wording for errno and one way to join paths.
std::string SystemReason(int err) {
  std::string s = std::strerror(err);
  // Two leading capitals are left as they are.
  if (s.size() > 1 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z'))
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  // A separator after an empty dir would make a relative name absolute.
  if (dir.empty() || IsPathSeparator(dir.back())) return dir + name;
  return dir + PathSeparatorAfter(dir) + name;
}

}  // namespace xfr
