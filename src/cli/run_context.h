#pragma once
// What a command's steps may touch of the outside world. The entry point fills
// it with the process's streams, terminal, clock and environment; tests fill it
// with string streams, a fixed clock and a map of variables.
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <absl/time/clock.h>
#include <absl/time/time.h>

#include "core/interrupt.h"

namespace xfr::pipeline {
class Transport;
}
namespace xfr::service {
class Client;
}

namespace xfr::cli {

struct BaseOptions;

struct RunContext {
  std::ostream* out = nullptr;  // envelopes, tables, prompts
  std::istream* in = nullptr;   // answers to prompts
  // Why the run cannot be asked anything (a batch line has no standard
  // input): a question is then refused with this reason, unasked. Null: ask.
  const char* input_refusal = nullptr;
  // Progress notes beside the result, and the one notice that standard output
  // could not be written; null: none.
  std::ostream* err = nullptr;
  // Whether standard error is a terminal (progress is then redrawn in place).
  std::function<bool()> stderr_is_terminal = [] { return false; };
  // Whether standard input is a terminal (secrets are then read without echo).
  std::function<bool()> stdin_is_terminal = [] { return false; };
  // Switches terminal echo of standard input; called only when it is a terminal.
  std::function<void(bool on)> set_echo = [](bool) {};
  std::function<absl::Time()> now = [] { return absl::Now(); };
  // The current user's home directory in the user database; "" when none.
  std::function<std::string()> user_home;
  // Environment lookup; an unset variable is nullopt.
  std::function<std::optional<std::string>(const std::string&)> getenv;
  // Zone of "local time" in envelopes and the command log.
  absl::TimeZone local_zone = absl::LocalTimeZone();
  // Waits between polls of the service; a signal cuts the wait short (the
  // next request then sees it).
  std::function<void(absl::Duration)> sleep = [](absl::Duration d) {
    SleepUnlessInterrupted(absl::ToChronoMilliseconds(d));
  };

  // The run's connection settings, set by the frame before the command's steps.
  const BaseOptions* base = nullptr;
  // The exit status of a run whose command printed its own result and
  // returned: 0, or 1 from a command whose report tells of a failure (doctor).
  int exit_status = 0;
  // Why the command log could not be written, for a command that reports it
  // (Command::reports_command_log); "" when it was written or not asked for.
  std::string command_log_failure;
  // Where service requests go: null for the real HTTP transport. Command tests
  // put a recorded service here.
  pipeline::Transport* transport = nullptr;

  // The run's one service client, made on first use from the resolved settings
  // (NewClient: its failures, such as a missing key, are thrown from here).
  service::Client& Client();

  std::string Env(const std::string& name) const {
    if (!getenv) return "";
    return getenv(name).value_or("");
  }

 private:
  std::shared_ptr<service::Client> client_;
};

// A context over the real process: std::cout, std::cin, std::cerr, the terminal of fd 0,
// the system clock and environment.
RunContext ProcessContext();

// Whether a run should only tell that this is a command-line tool and wait
// for a key: a program given no arguments, writing to a console that no other
// process shares, was started from a desktop shell (a double click), which
// closes its window as soon as it ends.
bool StartedFromDesktop(std::size_t console_processes, bool output_is_console,
                        std::size_t argument_count);
inline constexpr const char kDesktopNotice[] =
    "xfrutil is a command-line tool: open a command prompt or PowerShell and run it there,\n"
    "for example \"xfrutil help\".\n"
    "\n"
    "Press any key to close this window.\n";

// The exit status of a run that `signal` stopped: 128 + the signal's number
// (130 for Ctrl+C) where signals are the system's own; on Windows the status
// the system gives a program that Ctrl+C ends.
int InterruptedExitStatus(int signal);

// Readies the process's standard streams for a run (see the system's
// run_context_*.cpp), has SIGINT, SIGTERM and SIGHUP (Windows: Ctrl+C,
// Ctrl+Break, the console closing) noted rather than end the process (a
// second one ends it at once), and returns its arguments, without the
// program's name, in UTF-8.
std::vector<std::string> StartProcess(int argc, char** argv);

}  // namespace xfr::cli
