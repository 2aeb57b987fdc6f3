#pragma once
// Whether the program under test runs under Wine, and what reads differently
// there. For the Linux test programs the program is a child: the Windows
// build under Wine when scripts/test-windows.sh sets XFR_PROGRAM_UNDER_WINE=1.
// For a Windows test program it is this process, which Wine's ntdll names.
#if defined(_WIN32)
// Without the rest of windows.h: its printing API would turn GetJob into a
// macro, and min and max too.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <cstdlib>
#include <string>

namespace xfr::testing {

inline bool ProgramRunsUnderWine() {
#if defined(_WIN32)
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  const char* wine = std::getenv("XFR_PROGRAM_UNDER_WINE");
  return wine != nullptr && std::string(wine) == "1";
#endif
}

// The exit status of a run that `signal` stopped, as the parent sees it:
// 128 + the signal; under Wine, where a signal reaches the program as Ctrl+C,
// the low byte of the status Windows gives a program that Ctrl+C ends.
inline int InterruptedStatus(int signal) {
  return ProgramRunsUnderWine() ? 0x3A : 128 + signal;
}

// What a connection reset in the middle of an answer reads as. Wine hands a
// Windows program a reset connection as its orderly end, so under Wine the
// answer only ended early.
inline std::string ResetMidAnswerText() {
  return ProgramRunsUnderWine() ? "the answer ended early"
                                : "the connection broke while the answer arrived";
}

}  // namespace xfr::testing
