// xfrutil: one command per run, one result on standard output.
#include <string>
#include <vector>

#include "cli/root.h"
#include "cli/run_context.h"
#include "commands/registry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  xfr::cli::RunContext ctx = xfr::cli::ProcessContext();
  return xfr::cli::Main(xfr::commands::Registry(), args, ctx);
}
