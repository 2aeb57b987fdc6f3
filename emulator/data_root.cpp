/*
 * Turns a prefix from a request into a path under the data root, first by checking its text and
 * then by following the symbolic links on disk.
 */
#include "data_root.h"

#include <system_error>

#include "api_error.h"

namespace fs = std::filesystem;

namespace xfr::emulator {

bool StaysUnderRoot(const fs::path& root, const fs::path& p) {
  std::error_code ec;
  fs::path real_root = fs::weakly_canonical(root, ec);
  if (ec) return false;
  fs::path real = fs::weakly_canonical(p, ec);
  if (ec) return false;
  // Compared component by component, not as text: root /data accepts /data/a but refuses
  // /database.
  auto r = real_root.begin();
  auto q = real.begin();
  for (; r != real_root.end(); ++r, ++q) {
    if (r->empty()) continue;  // trailing separator of the root
    if (q == real.end() || *q != *r) return false;
  }
  return true;
}

fs::path ResolveUnderRoot(const fs::path& root, std::string_view prefix, std::string_view field) {
  std::string f(field);
  if (prefix.find('\0') != std::string_view::npos)
    throw InvalidArgument(f + " holds a NUL character");
  if (!prefix.empty() && prefix.front() == '/')
    throw InvalidArgument(f + " must be relative to the data root");
  // The prefix has to be relative by now, since operator/ below would drop root in front of an
  // absolute path.
  fs::path rel(prefix);
  for (const auto& part : rel) {
    if (part == "..") throw InvalidArgument(f + " must not leave the data root");
  }
  fs::path full = (root / rel).lexically_normal();
  if (!StaysUnderRoot(root, full)) throw InvalidArgument(f + " must not leave the data root");
  return full;
}

}  // namespace xfr::emulator
