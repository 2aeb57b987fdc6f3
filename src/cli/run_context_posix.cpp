#include "cli/run_context.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <istream>
#include <streambuf>

namespace xfr::cli {
namespace {

static_assert(SIGHUP == kSignalHangUp && SIGINT == kSignalInterrupt && SIGTERM == kSignalTerminate);

// The terminal's settings while a secret is typed without echo, so that a
// signal that ends the program at once does not leave the terminal silent.
termios g_saved_terminal{};
volatile sig_atomic_t g_echo_off = 0;

void RestoreTerminal() {
  if (g_echo_off) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
}

// SIGINT, SIGTERM, SIGHUP: noted, and the run stops where it waits. A second
// one means the run did not stop soon enough for the user: it ends now, of
// the signal, with the terminal as it was.
void OnInterrupt(int sig) {
  if (!NoteInterrupt(sig)) return;
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

// SIGQUIT ends the program at once whatever it does; while echo is off it
// gives the terminal its echo back first.
struct sigaction g_previous_quit;

void RestoreTerminalAndDie(int sig) {
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void SetEcho(bool on) {
  termios t{};
  if (tcgetattr(STDIN_FILENO, &t) != 0) return;
  if (!on) {
    g_saved_terminal = t;
    g_echo_off = 1;
    struct sigaction sa {};
    sa.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGQUIT, &sa, &g_previous_quit);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  } else {
    t.c_lflag |= ECHO;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
    g_echo_off = 0;
    sigaction(SIGQUIT, &g_previous_quit, nullptr);
  }
}

void NoteInterruptingSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // Writes and reads resume after the handler; the waits that must see the
  // note (poll in libcurl and in StandardInput below) return early anyway.
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

// Standard input for the prompts: a wait for a line ends when a signal is
// noted, as the end of input does. The wait is in poll(), which a signal
// interrupts; a signal that comes just before it is seen within a step.
class StandardInput : public std::streambuf {
 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    while (InterruptSignal() == 0) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      const int ready = ::poll(&p, 1, 200);
      if (ready < 0 && errno != EINTR) return traits_type::eof();
      if (ready <= 0) continue;
      const ssize_t n = ::read(STDIN_FILENO, buffer_, sizeof buffer_);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return traits_type::eof();
      setg(buffer_, buffer_, buffer_ + n);
      return traits_type::to_int_type(*gptr());
    }
    return traits_type::eof();
  }

 private:
  char buffer_[4096];
};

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
  NoteInterruptingSignals();
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

int InterruptedExitStatus(int signal) { return 128 + signal; }

RunContext ProcessContext() {
  RunContext ctx;
  ctx.out = &std::cout;
  static StandardInput input_buffer;
  static std::istream input(&input_buffer);
  ctx.in = &input;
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
