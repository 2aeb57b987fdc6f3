/*
 * Gives each test an empty directory called root inside a scratch directory, with helpers that
 * write, read and date files by paths relative to it. The space beside root lets tests place
 * things outside the data root.
 */
#pragma once
// A scratch data root per test, removed afterwards.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/fixtures.h"
#include "support/scratch_dir.h"

namespace xfr::emulator::test_support {

// A derived fixture with its own SetUp must call this one first, or both paths stay empty.
class DataRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = scratch_.Path();
    root_ = base_ / "root";
    std::filesystem::create_directories(root_);
  }

  // Creates missing parent directories and replaces earlier content.
  void Write(const std::filesystem::path& rel, const std::string& content) {
    auto p = root_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string Read(const std::filesystem::path& rel) { return xfr::testing::ReadFile(root_ / rel); }
  // A symbolic link gets the time itself; its target is left alone.
  void SetMTime(const std::filesystem::path& rel, std::chrono::system_clock::time_point t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    struct timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  xfr::testing::ScratchDir scratch_;
  std::filesystem::path base_;  // holds root_ and room outside it
  std::filesystem::path root_;
};

}  // namespace xfr::emulator::test_support
