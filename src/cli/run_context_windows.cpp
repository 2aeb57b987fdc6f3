#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <userenv.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <istream>
#include <iterator>
#include <streambuf>

#include "cli/run_context.h"
#include "core/interrupt.h"
#include "core/windows_text.h"

// The C library's splitting of the wide command line (msvcrt.dll), which a
// wmain program is given; the headers do not declare it.
extern "C" {
struct WideStartupInfo {
  int new_mode;
};
int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards,
                   WideStartupInfo* startup);
}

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

// The output console's mode before escape sequences were switched on (for
// the progress line's erase), restored when the run ends.
HANDLE g_vt_console = nullptr;
DWORD g_saved_output_mode = 0;

void RestoreOutputMode() {
  if (g_vt_console != nullptr) SetConsoleMode(g_vt_console, g_saved_output_mode);
}

// The thread that runs the command, and whether it waits for a console's
// input (a wait that a Ctrl+C cancels; nothing else of it is cancelled).
HANDLE g_main_thread = nullptr;
volatile LONG g_reading_input = 0;

// Ends the process at once, with the console as it was before the run.
void EndNow() {
  if (InterlockedCompareExchange(&g_echo_off, 0, 0) != 0) {
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), g_saved_input_mode);
  }
  RestoreOutputMode();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
}

// Ctrl+C, Ctrl+Break and closing the console are noted as a signal is
// elsewhere, and the run stops where it waits (a read of standard input, which
// waits in the system, is cancelled). The run then prints its lines and its
// envelope and ends; a second event, or a run that has not ended within a few
// seconds, ends the process at once. This handler runs on a thread of its own;
// once it returns from the console closing, the system ends the process.
BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
      const int signal = event == CTRL_CLOSE_EVENT ? kSignalHangUp : kSignalInterrupt;
      if (NoteInterrupt(signal)) EndNow();
      // The run's own end ends this thread too; a read may start after the
      // first cancel, so the cancel is repeated while the run goes on.
      for (int waited_ms = 0; waited_ms < 4000; waited_ms += 50) {
        if (g_main_thread != nullptr && InterlockedCompareExchange(&g_reading_input, 0, 0) != 0) {
          CancelSynchronousIo(g_main_thread);
        }
        Sleep(50);
      }
      EndNow();
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// A read of a pipe that cannot be looked into (Wine's pipes from the Unix
// side) waits in the system, and under Wine no cancel ends it. It is made on
// a thread of its own, one read at a time as the run asks for input; the run
// waits for it only while no signal is noted, and otherwise leaves it behind
// (the process ends soon after).
class ReadOnTheSide {
 public:
  // Up to `size` bytes of `in` into `buffer`; 0 at the end of input, on a
  // failure, or when a signal was noted before the read ended.
  DWORD Read(HANDLE in, char* buffer, DWORD size) {
    if (abandoned_) return 0;
    if (thread_ == nullptr) {
      want_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
      done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
      thread_ = CreateThread(nullptr, 0, Loop, this, 0, nullptr);
      if (want_ == nullptr || done_ == nullptr || thread_ == nullptr) return 0;
    }
    in_ = in;
    buffer_ = buffer;
    size_ = size;
    SetEvent(want_);
    while (WaitForSingleObject(done_, 50) == WAIT_TIMEOUT) {
      if (InterruptSignal() != 0) {
        abandoned_ = true;
        return 0;
      }
    }
    return ok_ ? got_ : 0;
  }

 private:
  static DWORD WINAPI Loop(void* self) {
    auto* r = static_cast<ReadOnTheSide*>(self);
    while (WaitForSingleObject(r->want_, INFINITE) == WAIT_OBJECT_0) {
      r->got_ = 0;
      r->ok_ = ReadFile(r->in_, r->buffer_, r->size_, &r->got_, nullptr) != 0;
      SetEvent(r->done_);
    }
    return 0;
  }

  HANDLE thread_ = nullptr, want_ = nullptr, done_ = nullptr;
  HANDLE in_ = nullptr;
  char* buffer_ = nullptr;
  DWORD size_ = 0, got_ = 0;
  bool ok_ = false;
  bool abandoned_ = false;
};

// Standard input for the prompts, read as the C library reads it in binary
// mode, but so that a Ctrl+C ends a wait for it, as the end of input does. A
// pipe is read once it holds something, looked at again every few
// milliseconds until then (one that cannot be looked into is read on the
// side); a console's read is marked while it waits, for the Ctrl+C handler to
// cancel; a file never waits.
class StandardInput : public std::streambuf {
 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD n = 0;
    if (GetFileType(in) == FILE_TYPE_PIPE) {
      while (InterruptSignal() == 0) {
        DWORD available = 0;
        if (!PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr)) {
          if (GetLastError() == ERROR_BROKEN_PIPE) return traits_type::eof();  // the writer closed it
          n = on_the_side_.Read(in, buffer_, sizeof buffer_);
          break;
        }
        if (available > 0) {
          if (!ReadFile(in, buffer_, sizeof buffer_, &n, nullptr)) n = 0;
          break;
        }
        Sleep(20);
      }
    } else {
      InterlockedExchange(&g_reading_input, 1);
      if (InterruptSignal() == 0 && !ReadFile(in, buffer_, sizeof buffer_, &n, nullptr)) n = 0;
      InterlockedExchange(&g_reading_input, 0);
    }
    if (n == 0 || InterruptSignal() != 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  char buffer_[4096];
  ReadOnTheSide on_the_side_;
};

// What the program writes to a console, handed over as UTF-16 one piece at a
// time, as the program wrote it: the C library would pass an unbuffered
// stream on byte by byte, and a console shows each byte of a multi-byte
// character, or of an escape sequence, alone. A character cut at the end of
// a piece waits for the rest. Nothing is held back otherwise, so the order of
// output and error on the console is the order they were written in.
class ConsoleBuf : public std::streambuf {
 public:
  explicit ConsoleBuf(HANDLE console) : console_(console) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    return Write() ? n : 0;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_ += traits_type::to_char_type(c);
    return Write() ? c : traits_type::eof();
  }

 private:
  // How much of pending_ is whole characters: a lead byte among the last
  // three whose sequence has not all arrived is left for the next piece.
  size_t WholeCharacters() const {
    const size_t n = pending_.size();
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
      const auto byte = static_cast<unsigned char>(pending_[n - back]);
      if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
      const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return length > back ? n - back : n;
    }
    return n;
  }
  bool Write() {
    const size_t whole = WholeCharacters();
    if (whole == 0) return true;
    const std::wstring text = Widen(std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    for (size_t done = 0; done < text.size();) {
      DWORD wrote = 0;
      const DWORD piece = static_cast<DWORD>(std::min<size_t>(text.size() - done, 8192));
      if (!WriteConsoleW(console_, text.data() + done, piece, &wrote, nullptr) || wrote == 0) {
        return false;
      }
      done += wrote;
    }
    return true;
  }

  HANDLE console_;
  std::string pending_;
};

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
  // The program's text is UTF-8; a console is given it as UTF-16, whole
  // characters at a time, whatever its code page.
  static ConsoleBuf console_out(GetStdHandle(STD_OUTPUT_HANDLE));
  static ConsoleBuf console_err(GetStdHandle(STD_ERROR_HANDLE));
  if (IsConsole(STD_OUTPUT_HANDLE)) std::cout.rdbuf(&console_out);
  if (IsConsole(STD_ERROR_HANDLE)) {
    std::cerr.rdbuf(&console_err);
    // wait-job's progress line ends with an erase to the end of the line.
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(err, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
        SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      g_vt_console = err;
      g_saved_output_mode = mode;
      std::atexit(RestoreOutputMode);
    }
  }
  if (IsConsole(STD_INPUT_HANDLE)) SetConsoleCP(CP_UTF8);
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_main_thread, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);

  // The arguments as typed, in UTF-8 (main's argv holds them in the ANSI code
  // page, which loses what it cannot spell): the C library's wide arguments,
  // split by the rules a wmain program's are, without wildcard expansion.
  std::vector<std::string> args;
  int n = 0;
  wchar_t** wide = nullptr;
  wchar_t** wide_env = nullptr;
  WideStartupInfo startup{0};
  if (__wgetmainargs(&n, &wide, &wide_env, 0, &startup) >= 0 && wide != nullptr) {
    for (int i = 1; i < n; ++i) args.push_back(Narrow(wide[i]));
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

int InterruptedExitStatus(int) { return static_cast<int>(STATUS_CONTROL_C_EXIT); }

RunContext ProcessContext() {
  RunContext ctx;
  ctx.out = &std::cout;
  static StandardInput input_buffer;
  static std::istream input(&input_buffer);
  ctx.in = &input;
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
