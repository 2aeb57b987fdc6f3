#include "core/interrupt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace xfr {
namespace {

using namespace std::chrono_literals;

// The first signal is the one the run reports; a second is told apart, for
// the handler to end the process at once.
TEST(Interrupt, TheFirstSignalIsKeptAndASecondIsToldApart) {
  ClearInterrupt();
  EXPECT_EQ(InterruptSignal(), 0);
  EXPECT_FALSE(NoteInterrupt(kSignalTerminate));
  EXPECT_TRUE(NoteInterrupt(kSignalInterrupt));
  EXPECT_EQ(InterruptSignal(), kSignalTerminate);
  EXPECT_EQ(SignalName(kSignalInterrupt), "SIGINT (Ctrl+C)");
  EXPECT_EQ(SignalName(kSignalTerminate), "SIGTERM");
  EXPECT_EQ(SignalName(kSignalHangUp), "SIGHUP (the terminal closed)");
  ClearInterrupt();
}

// A pause between two looks at a job ends early when a signal comes, and
// passes whole otherwise.
TEST(Interrupt, ASignalCutsAPauseShort) {
  ClearInterrupt();
  EXPECT_TRUE(SleepUnlessInterrupted(60ms));

  std::thread signal([] {
    std::this_thread::sleep_for(100ms);
    NoteInterrupt(kSignalInterrupt);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SleepUnlessInterrupted(30s));
  signal.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_FALSE(SleepUnlessInterrupted(30s));  // noted already: no wait at all
  ClearInterrupt();
}

}  // namespace
}  // namespace xfr
