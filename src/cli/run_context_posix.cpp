#include "cli/run_context.h"

#include <fcntl.h>
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>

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

// A standard descriptor that the caller left closed would be taken by the
// next file or socket the run opens, and the envelope would then be written
// into it (into the connection to the service, say). Each closed one is given
// a harmless file first: standard input reads nothing, standard error goes
// nowhere, and standard output fails every write as on a full disk, so that a
// result that cannot be printed still ends the run with status 1.
void HoldStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The descriptors below fd are open by now, so open() hands out fd itself.
    int opened = fd == 1 ? open("/dev/full", O_WRONLY) : -1;
    if (opened < 0) {
      opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (fd == 1) std::cout.setstate(std::ios::badbit);  // no /dev/full: fail all the same
    }
    if (opened < 0) _exit(1);  // nowhere to write a reason to
  }
}

}  // namespace

std::vector<std::string> StartProcess(int argc, char** argv) {
  HoldStandardDescriptors();
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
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
