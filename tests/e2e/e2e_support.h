#pragma once
// Help for the end-to-end tests: the built xfrutil run as a child process (see
// support/run_xfr.h), members of its envelope, and a scratch directory per test.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "support/run_xfr.h"
#include "support/scratch_dir.h"
#include "support/value_path.h"

namespace xfr::e2e {

using testing::LastEnvelope;
using testing::Member;
using testing::Outcome;
using testing::RunXfr;
using testing::ScratchDir;

inline bool IsAlnumId(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) != 0;
  });
}

}  // namespace xfr::e2e
