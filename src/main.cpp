// xfrutil: one command per run, one result on standard output.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/root.h"
#include "cli/run_context.h"
#include "commands/registry.h"

namespace {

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

int main(int argc, char** argv) {
  HoldStandardDescriptors();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  xfr::cli::RunContext ctx = xfr::cli::ProcessContext();
  const int status = xfr::cli::Main(xfr::commands::Registry(), args, ctx);
#if defined(__SANITIZE_ADDRESS__)
  return status;  // the leak check runs at exit
#else
  // Everything the run had to say is written out now. What the libraries
  // would tidy at exit (OpenSSL's tables, libcurl's handles, the open
  // connection) the kernel takes back at once; tidying it took a twentieth
  // of a short run.
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(status);
#endif
}
