#include "core/interrupt.h"

#include <atomic>
#include <thread>

namespace xfr {
namespace {

// Lock-free, so that a signal handler may store into it.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

int InterruptSignal() { return g_signal.load(std::memory_order_relaxed); }

bool NoteInterrupt(int signal) {
  int none = 0;
  return !g_signal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

void ClearInterrupt() { g_signal.store(0, std::memory_order_relaxed); }

std::string SignalName(int signal) {
  switch (signal) {
    case kSignalInterrupt:
      return "SIGINT (Ctrl+C)";
    case kSignalTerminate:
      return "SIGTERM";
    case kSignalHangUp:
      return "SIGHUP (the terminal closed)";
    default:
      return "signal " + std::to_string(signal);
  }
}

bool SleepUnlessInterrupted(std::chrono::milliseconds duration) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + duration;
  constexpr std::chrono::milliseconds kStep{50};
  while (InterruptSignal() == 0) {
    const Clock::time_point now = Clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<Clock::duration>(kStep, end - now));
  }
  return false;
}

}  // namespace xfr
