#include "cli/run_context.h"

#include <gtest/gtest.h>

namespace xfr::cli {
namespace {

// Only a double click shows the notice: a console of its own, output to that
// console, no arguments. A run from a shell, through a pipe or with arguments
// goes on as always (and never waits for a key).
TEST(StartedFromDesktop, OnlyALoneConsoleWithoutArguments) {
  struct Case {
    std::size_t console_processes;
    bool output_is_console;
    std::size_t arguments;
    bool notice;
  };
  const Case cases[] = {
      {1, true, 0, true},    // double-clicked
      {2, true, 0, false},   // typed in a command prompt
      {1, false, 0, false},  // output redirected
      {0, false, 0, false},  // no console at all
      {1, true, 1, false},   // a shortcut that passes a command
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartedFromDesktop(c.console_processes, c.output_is_console, c.arguments), c.notice)
        << c.console_processes << " processes, console output " << c.output_is_console << ", "
        << c.arguments << " arguments";
  }
}

}  // namespace
}  // namespace xfr::cli
