// xfrutil: one command per run, one result on standard output.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/root.h"
#include "cli/run_context.h"
#include "commands/registry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = xfr::cli::StartProcess(argc, argv);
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
