#include "cli/run_context.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace xfr::cli {

RunContext ProcessContext() {
  RunContext ctx;
  ctx.out = &std::cout;
  ctx.in = &std::cin;
  ctx.stdin_is_terminal = [] { return isatty(STDIN_FILENO) == 1; };
  ctx.set_echo = [](bool on) {
    termios t{};
    if (tcgetattr(STDIN_FILENO, &t) != 0) return;
    if (on) t.c_lflag |= ECHO;
    else t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  };
  ctx.getenv = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  return ctx;
}

}  // namespace xfr::cli
