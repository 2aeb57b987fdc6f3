#pragma once
// Reading files in tests: any file whole, or a fixture under tests/fixtures.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace xfr::testing {

// The whole file; "" when it cannot be opened.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A file under tests/fixtures ("answers/GetJob.xml").
inline std::string Fixture(const std::string& relative) {
  return ReadFile(std::filesystem::path(XFR_FIXTURES_DIR) / relative);
}

}  // namespace xfr::testing
