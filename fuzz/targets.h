#pragma once
// The fuzz targets, as plain functions over one input. Each libFuzzer binary
// wraps one of them (entry.cpp); the regression test in the default build
// replays the kept inputs through the same functions, so a finding stays fixed
// without clang or libFuzzer.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace xfr::fuzz {

// Command line: the input is argv without the program name, tokens separated
// by NUL bytes (the one byte an argument can never hold).
void FuzzCli(std::string_view data);
// Configuration and parameter files: the input is the file's text.
void FuzzConfig(std::string_view data);
// XML answers: the input is an answer body, decoded with every operation's
// answer shape (the root element picks the one that applies, as in the
// gateway) and read into that operation's response record.
void FuzzXml(std::string_view data);
// Failure envelopes: the first byte picks how the failure arises, the rest is
// split at NUL bytes into its texts (see envelope_target.cpp).
void FuzzEnvelope(std::string_view data);
// Settings from the environment: the input is split at NUL bytes, the first
// byte of each piece picks a variable and the rest is its value (see
// settings_target.cpp).
void FuzzSettings(std::string_view data);
// Shortened names: the first byte is a byte limit, the rest a name (see
// names_target.cpp).
void FuzzNames(std::string_view data);

// A property every input must keep. Aborts, so that libFuzzer records the
// input and the replaying test dies on it; NDEBUG builds keep the check.
[[noreturn]] inline void CheckFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: fuzz property violated: %s\n", file, line, what);
  std::abort();
}

}  // namespace xfr::fuzz

#define XFR_FUZZ_CHECK(cond) \
  ((cond) ? (void)0 : ::xfr::fuzz::CheckFailed(#cond, __FILE__, __LINE__))
