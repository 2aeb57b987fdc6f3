// Replays every kept fuzz input (the seed corpora, the inputs that once
// crashed, hung or ran out of memory, and the fixtures the XML seeds come
// from) through its fuzz target in the ordinary build. A target aborts on a
// broken property, so an input that fails again kills this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "targets.h"

namespace {

namespace fs = std::filesystem;

size_t ReplayFolders(void (*target)(std::string_view), const std::vector<fs::path>& dirs) {
  size_t n = 0;
  for (const auto& dir : dirs) {
    if (!fs::is_directory(dir)) continue;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      // Named before the run: a failing input aborts the whole program.
      std::fprintf(stderr, "replaying %s\n", f.string().c_str());
      target(ss.str());
      ++n;
    }
  }
  return n;
}

std::vector<fs::path> Kept(const std::string& target) {
  const fs::path root(XFR_FUZZ_DIR);
  return {root / "corpus" / target, root / "regressions" / target};
}

TEST(FuzzRegressions, CommandLine) { EXPECT_GT(ReplayFolders(xfr::fuzz::FuzzCli, Kept("cli")), 0u); }

TEST(FuzzRegressions, ConfigFiles) {
  EXPECT_GT(ReplayFolders(xfr::fuzz::FuzzConfig, Kept("config")), 0u);
}

TEST(FuzzRegressions, SettingsFromTheEnvironment) {
  EXPECT_GT(ReplayFolders(xfr::fuzz::FuzzSettings, Kept("settings")), 0u);
}

TEST(FuzzRegressions, ShortenedNames) {
  EXPECT_GT(ReplayFolders(xfr::fuzz::FuzzNames, Kept("names")), 0u);
}

TEST(FuzzRegressions, FailureEnvelope) {
  EXPECT_GT(ReplayFolders(xfr::fuzz::FuzzEnvelope, Kept("envelope")), 0u);
}

TEST(FuzzRegressions, XmlAnswers) {
  auto dirs = Kept("xml");
  dirs.push_back(fs::path(XFR_FIXTURES_DIR) / "answers");
  dirs.push_back(fs::path(XFR_FIXTURES_DIR) / "xml");
  EXPECT_GT(ReplayFolders(xfr::fuzz::FuzzXml, dirs), 0u);
}

}  // namespace
