#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <userenv.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>

#include "cli/run_context.h"
#include "core/windows_text.h"

namespace xfr::cli {
namespace {

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// The console input's mode before echo was switched off; restored when the
// run is interrupted in the middle of a secret.
DWORD g_saved_input_mode = 0;
volatile LONG g_echo_off = 0;

void SetEcho(bool on) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) return;
  if (!on) {
    g_saved_input_mode = mode;
    InterlockedExchange(&g_echo_off, 1);
    SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  } else {
    SetConsoleMode(in, mode | ENABLE_ECHO_INPUT);
    InterlockedExchange(&g_echo_off, 0);
  }
}

// Ctrl+C, Ctrl+Break and closing the console end the run at once, as a signal
// does elsewhere: nothing more is written (a configuration file is only ever
// replaced whole, so none is left half written), and the console gets its
// echo back if a secret was being typed.
BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (InterlockedCompareExchange(&g_echo_off, 0, 0) != 0) {
        SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), g_saved_input_mode);
      }
      TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
      return TRUE;
    default:
      return FALSE;
  }
}

// A standard stream that the caller left closed: input reads nothing, error
// goes nowhere, and output fails every write, so that a result that cannot be
// printed still ends the run with status 1.
void HoldStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) >= 0) continue;
    FILE* stream = fd == 0 ? stdin : fd == 1 ? stdout : stderr;
    if (std::freopen("NUL", fd == 0 ? "rb" : "wb", stream) == nullptr && fd != 1) {
      std::_Exit(1);  // nowhere to write a reason to
    }
    if (fd == 1) std::cout.setstate(std::ios::badbit);
  }
}

}  // namespace

std::vector<std::string> StartProcess(int, char**) {
  HoldStandardStreams();
  // Bytes go out as the program writes them: no CR before each LF, so the
  // output through a pipe is the same as on other systems.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The program's text is UTF-8; a console shows it as such.
  if (IsConsole(STD_OUTPUT_HANDLE) || IsConsole(STD_ERROR_HANDLE)) SetConsoleOutputCP(CP_UTF8);
  if (IsConsole(STD_INPUT_HANDLE)) SetConsoleCP(CP_UTF8);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);

  // The arguments as typed, in UTF-8 (main's argv holds them in the ANSI code
  // page, which loses what it cannot spell).
  std::vector<std::string> args;
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide != nullptr) {
    for (int i = 1; i < n; ++i) args.push_back(Narrow(wide[i]));
    LocalFree(wide);
  }

  DWORD console_processes[2];
  if (StartedFromDesktop(GetConsoleProcessList(console_processes, 2),
                         IsConsole(STD_OUTPUT_HANDLE), args.size())) {
    DWORD written = 0;
    WriteConsoleA(GetStdHandle(STD_OUTPUT_HANDLE), kDesktopNotice,
                  static_cast<DWORD>(sizeof(kDesktopNotice) - 1), &written, nullptr);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(in);
    INPUT_RECORD record;
    DWORD read = 0;
    while (ReadConsoleInputW(in, &record, 1, &read) && read == 1) {
      if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    }
    std::_Exit(0);
  }
  return args;
}

RunContext ProcessContext() {
  RunContext ctx;
  ctx.out = &std::cout;
  ctx.in = &std::cin;
  ctx.err = &std::cerr;
  ctx.stderr_is_terminal = [] { return IsConsole(STD_ERROR_HANDLE); };
  ctx.stdin_is_terminal = [] { return IsConsole(STD_INPUT_HANDLE); };
  ctx.set_echo = SetEcho;
  ctx.user_home = []() -> std::string {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
    wchar_t buf[MAX_PATH * 2];
    DWORD size = static_cast<DWORD>(std::size(buf));
    const bool ok = GetUserProfileDirectoryW(token, buf, &size) != 0;
    CloseHandle(token);
    return ok ? Narrow(buf) : "";
  };
  ctx.getenv = [](const std::string& name) -> std::optional<std::string> {
    const wchar_t* v = _wgetenv(Widen(name).c_str());
    if (!v) return std::nullopt;
    return Narrow(v);
  };
  return ctx;
}

}  // namespace xfr::cli
