// What the systems' file code shares (files_posix.cpp, files_windows.cpp).
#include "cli/files.h"

#include <cstring>

namespace xfr::cli {

std::string SystemReason(int err) {
  std::string s = std::strerror(err);
  if (s.size() > 1 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z'))
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

}  // namespace xfr::cli
