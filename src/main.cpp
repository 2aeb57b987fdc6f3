// xfrutil: one command per run, one result on standard output.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/root.h"
#include "cli/run_context.h"
#include "commands/registry.h"

int main(int argc, char** argv) {
  // A run is short and its memory goes back to the system at exit anyway.
  // Listing every page allocates and frees a few megabytes per page; left to
  // the defaults, the allocator hands those blocks back to the kernel and
  // asks for them again, and each time every page of them faults in afresh
  // (a third of a 100,000-job listing's system time).
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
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
