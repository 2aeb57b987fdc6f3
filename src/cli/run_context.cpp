#include "cli/run_context.h"

#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "cli/client_factory.h"
#include "core/error.h"

namespace xfr::cli {
namespace {

// While the secret is typed without echo, a signal that ends the program must
// not leave the user's terminal silent: restore it, then die of the signal.
termios g_saved_terminal{};
constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_previous[std::size(kFatalSignals)];

void RestoreTerminalAndDie(int sig) {
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  signal(sig, SIG_DFL);
  raise(sig);
}

void SetEcho(bool on) {
  termios t{};
  if (tcgetattr(STDIN_FILENO, &t) != 0) return;
  if (!on) {
    g_saved_terminal = t;
    struct sigaction sa {};
    sa.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &sa, &g_previous[i]);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  } else {
    t.c_lflag |= ECHO;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &g_previous[i], nullptr);
  }
}

}  // namespace

service::Client& RunContext::Client() {
  if (!client_) {
    if (base == nullptr) throw Error("no connection settings for this run");
    client_ = NewClient(*base, transport);
  }
  return *client_;
}

RunContext ProcessContext() {
  RunContext ctx;
  ctx.out = &std::cout;
  ctx.in = &std::cin;
  ctx.err = &std::cerr;
  ctx.stderr_is_terminal = [] { return isatty(STDERR_FILENO) == 1; };
  ctx.stdin_is_terminal = [] { return isatty(STDIN_FILENO) == 1; };
  ctx.set_echo = SetEcho;
  ctx.user_home = []() -> std::string {
    passwd entry{};
    passwd* found = nullptr;
    std::string buf(16384, '\0');
    if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
      return "";
    }
    return found->pw_dir;
  };
  ctx.getenv = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  return ctx;
}

}  // namespace xfr::cli
