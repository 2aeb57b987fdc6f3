#pragma once
// What a command's steps may touch of the outside world. The entry point fills
// it with the process's streams, terminal, clock and environment; tests fill it
// with string streams, a fixed clock and a map of variables.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include <absl/time/clock.h>
#include <absl/time/time.h>

namespace xfr::cli {

struct RunContext {
  std::ostream* out = nullptr;  // envelopes, tables, prompts
  std::istream* in = nullptr;   // answers to prompts
  // Whether standard input is a terminal (secrets are then read without echo).
  std::function<bool()> stdin_is_terminal = [] { return false; };
  // Switches terminal echo of standard input; called only when it is a terminal.
  std::function<void(bool on)> set_echo = [](bool) {};
  std::function<absl::Time()> now = [] { return absl::Now(); };
  // Environment lookup; an unset variable is nullopt.
  std::function<std::optional<std::string>(const std::string&)> getenv;
  // Zone of "local time" in envelopes and the command log.
  absl::TimeZone local_zone = absl::LocalTimeZone();

  std::string Env(const std::string& name) const {
    if (!getenv) return "";
    return getenv(name).value_or("");
  }
};

// A context over the real process: std::cout, std::cin, the terminal of fd 0,
// the system clock and environment.
RunContext ProcessContext();

}  // namespace xfr::cli
