#include "core/run_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace xfr::core {
namespace {

// A producer of 1, 2, ... n that fails instead of making item `fail_at`.
struct Counter {
  int n = 0;
  int fail_at = 0;
  std::atomic<int> made{0};
  std::optional<int> operator()() {
    const int next = made + 1;
    if (next == fail_at) throw std::runtime_error("no item " + std::to_string(next));
    if (next > n) return std::nullopt;
    ++made;
    return next;
  }
};

TEST(RunAhead, EveryItemIsConsumedInOrderAndTheProducerStaysWithinItsDepth) {
  for (size_t depth : {1u, 2u, 5u}) {
    SCOPED_TRACE(depth);
    Counter produce{.n = 200};
    std::vector<int> got;
    size_t most_ahead = 0;
    RunAhead<int>(depth, std::ref(produce), [&](int v) {
      got.push_back(v);
      // Made beyond the one in hand: at most the depth.
      most_ahead = std::max(most_ahead, static_cast<size_t>(produce.made - v));
      return true;
    });
    std::vector<int> want(200);
    for (int i = 0; i < 200; ++i) want[i] = i + 1;
    EXPECT_EQ(got, want);
    EXPECT_LE(most_ahead, depth);
  }
}

TEST(RunAhead, AProducerFailureComesAfterTheItemsMadeBeforeIt) {
  Counter produce{.n = 10, .fail_at = 4};
  std::vector<int> got;
  try {
    RunAhead<int>(2, std::ref(produce), [&](int v) {
      got.push_back(v);
      return true;
    });
    FAIL() << "the failure was lost";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no item 4");
  }
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
}

TEST(RunAhead, AConsumerThatStopsEndsTheProducerAndHearsNothingAfter) {
  // The producer would fail right after, and would never end on its own.
  Counter produce{.n = 1 << 30, .fail_at = 4};
  std::vector<int> got;
  RunAhead<int>(2, std::ref(produce), [&](int v) {
    got.push_back(v);
    return v < 3;
  });
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(produce.made.load(), 3);
}

TEST(RunAhead, AConsumerFailureEndsTheProducerAndIsRethrown) {
  Counter produce{.n = 1 << 30};
  try {
    RunAhead<int>(1, std::ref(produce), [&](int v) -> bool {
      if (v == 2) throw std::logic_error("cannot keep 2");
      return true;
    });
    FAIL() << "the failure was lost";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "cannot keep 2");
  }
  EXPECT_LE(produce.made.load(), 2 + 1);
}

TEST(RunAhead, NothingMadeIsNothingConsumed) {
  Counter produce{.n = 0};
  int calls = 0;
  RunAhead<int>(2, std::ref(produce), [&](int) { return ++calls, true; });
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace xfr::core
