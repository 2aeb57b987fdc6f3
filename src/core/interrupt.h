#pragma once
// A request from outside to stop the run: SIGINT (Ctrl+C), SIGTERM or SIGHUP;
// on Windows Ctrl+C, Ctrl+Break or the console closing. The handler only
// notes it; the run looks where it may wait (before and during each request,
// in the pause between two looks at a job, while it reads standard input),
// abandons what it was doing and ends through its ordinary failure path, so
// that a composite still says what it left in place and one envelope says the
// run was interrupted.
//
// The note is the process's, not a run's: a signal stops whatever the
// process is doing.
#include <chrono>
#include <string>

namespace xfr {

// The numbers the notes use, on every system.
inline constexpr int kSignalHangUp = 1;     // SIGHUP; the console closing on Windows
inline constexpr int kSignalInterrupt = 2;  // SIGINT; Ctrl+C and Ctrl+Break on Windows
inline constexpr int kSignalTerminate = 15;  // SIGTERM

// The signal that asked the run to stop; 0 while none did.
int InterruptSignal();

// Notes `signal` unless one is noted already; returns whether one was. Safe
// in a signal handler and from another thread.
bool NoteInterrupt(int signal);

// Forgets the note (for tests, which stop runs in one process).
void ClearInterrupt();

// "SIGINT (Ctrl+C)", "SIGTERM", "SIGHUP": the signal as a user knows it.
std::string SignalName(int signal);

// Waits `duration`, or less when a signal is noted meanwhile (it is looked
// for every few milliseconds); returns whether the whole wait passed.
bool SleepUnlessInterrupted(std::chrono::milliseconds duration);

}  // namespace xfr
