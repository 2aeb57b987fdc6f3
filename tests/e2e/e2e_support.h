#pragma once
// Help for the end-to-end tests: the built xfrutil run as a child process (see
// support/run_xfr.h), members of its envelope, and a scratch directory per test.
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>

#include "codec/json.h"
#include "codec/value.h"
#include "support/run_xfr.h"

namespace xfr::e2e {

using testing::LastEnvelope;
using testing::Outcome;
using testing::RunXfr;

// A member of a parsed envelope by dotted path ("Data.TunnelQos.MaxQps"), as
// text: strings as they are, numbers as written, anything else as compact JSON,
// "<missing>" when the path leads nowhere.
inline std::string Member(const codec::Value& v, const std::string& path) {
  const codec::Value* cur = &v;
  std::stringstream ss(path);
  std::string part;
  while (cur && std::getline(ss, part, '.')) cur = cur->IsObject() ? cur->Find(part) : nullptr;
  if (!cur) return "<missing>";
  if (cur->IsString()) return cur->AsString();
  if (cur->IsNumber()) return cur->NumberLiteral();
  return codec::WriteJson(*cur);
}

inline bool IsAlnumId(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) != 0;
  });
}

// A fresh directory under the system's temporary directory, removed with the
// object.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xfr-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace xfr::e2e
