#pragma once
// Help for the end-to-end tests: the built xfrutil run as a child process (see
// support/run_xfr.h), members of its envelope, a scratch directory per test,
// the emulator's control path, and following a job until its run ends.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "support/emulator_control.h"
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

// A test with a scratch directory holding a HOME and a data root for the
// emulator, both made before the test's own set-up goes on.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(data_);
  }
  ScratchDir scratch_;
  const std::filesystem::path home_ = scratch_.Path("home");
  const std::filesystem::path data_ = scratch_.Path("data");
};

// get-job-status of `job` until its run has ended ("succeed", "failed" or
// "interrupt"), at most `limit`; the last envelope, or null with a test
// failure when the run did not end in time.
inline codec::Value FollowJob(const std::string& job, const std::map<std::string, std::string>& env,
                              std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string last;
  while (std::chrono::steady_clock::now() < deadline) {
    Outcome o = RunXfr({"get-job-status", job}, env);
    last = o.out;
    const std::string status = Member(o.envelope, "Data.Status");
    if (status == "succeed" || status == "failed" || status == "interrupt") return o.envelope;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << job << " did not end in time; last answer: " << last;
  return {};
}

}  // namespace xfr::e2e
