// Runs after the whole end-to-end suite (a ctest cleanup fixture): reads what
// every run of xfrutil left in the capture directory (support/run_xfr.h) —
// standard output, standard error, command log — and fails when any of it
// holds any secret that any run was given. Secrets are gathered across all
// runs, so a secret that surfaces in another test's output counts too.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Shorter values ("s", "SK") would be found in innocent text; the suite's
// secrets are longer.
constexpr size_t kShortest = 6;

std::string ReadWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A finding names the secret by its length and first letters only, so that
// the scan's own output does not repeat it.
std::string Hint(const std::string& secret) {
  return "'" + secret.substr(0, 2) + "...' (" + std::to_string(secret.size()) + " characters)";
}

}  // namespace

int main(int argc, char** argv) {
  const bool reset = argc == 3 && std::string(argv[1]) == "--reset";
  if (argc != 2 && !reset) {
    std::cerr << "usage: " << argv[0] << " [--reset] CAPTURE_DIR\n";
    return 2;
  }
  const fs::path dir = argv[argc - 1];
  std::error_code ec;
  if (reset) {
    // Before the first end-to-end test: an empty directory, so that a run of
    // only some tests is scanned for what those left.
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    if (ec) std::cerr << "cannot make " << dir << ": " << ec.message() << "\n";
    return ec ? 1 : 0;
  }
  if (!fs::is_directory(dir, ec)) {
    std::cerr << "nothing was captured: " << dir << " does not exist (did the end-to-end tests "
              << "run with XFR_E2E_CAPTURE_DIR set?)\n";
    return 1;
  }

  std::set<std::string> secrets, skipped;
  std::vector<fs::path> outputs;
  size_t runs = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const fs::path& p = entry.path();
    const std::string ext = p.extension().string();
    if (ext == ".secrets") {
      ++runs;
      std::istringstream lines(ReadWhole(p));
      for (std::string line; std::getline(lines, line);) {
        (line.size() >= kShortest ? secrets : skipped).insert(line);
      }
    } else if (ext == ".out" || ext == ".err" || ext == ".log") {
      outputs.push_back(p);
    }
  }
  std::sort(outputs.begin(), outputs.end());
  if (runs == 0) {
    // The tests selected ran no xfrutil (ctest -R of a few).
    std::cout << "no run of xfrutil was captured in " << dir << "; nothing to scan\n";
    return 0;
  }
  if (secrets.empty()) {
    std::cerr << "nothing to scan: " << runs << " runs and no secret captured in " << dir << "\n";
    return 1;
  }

  size_t findings = 0, bytes = 0;
  for (const auto& p : outputs) {
    const std::string text = ReadWhole(p);
    bytes += text.size();
    for (const auto& secret : secrets) {
      for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1)) {
        ++findings;
        const size_t line = static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
        std::cout << "LEAK: " << p.filename().string() << " line " << line + 1 << " holds the secret "
                  << Hint(secret) << " (see " << p.stem().string() << ".about)\n";
      }
    }
  }
  std::cout << "scanned " << outputs.size() << " outputs (" << bytes << " bytes) of " << runs
            << " runs for " << secrets.size() << " secrets";
  if (!skipped.empty()) std::cout << "; " << skipped.size() << " shorter secrets not scanned";
  std::cout << ": " << findings << " found\n";
  return findings == 0 ? 0 : 1;
}
