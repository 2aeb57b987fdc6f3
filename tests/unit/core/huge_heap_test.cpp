#include "core/huge_heap.h"

#include <gtest/gtest.h>
#include <malloc.h>

namespace xfr::core {
namespace {

// The heap grows by a whole step at once, before anything touches it, so
// that the advice comes first. (An optimiser may drop an allocation whose
// result is never read; this is what such a loss would show.)
TEST(HugeHeap, BeginGrowsTheHeapByAWholeStepAtOnce) {
  const size_t before = mallinfo2().arena;
  BeginHugeHeap();
  const size_t after = mallinfo2().arena;
  if constexpr (kHugeHeapInEffect) {
    // A step on top of what the probe needs, less the free top it had.
    EXPECT_GE(after, before + kHugeHeapStep / 2);
  } else {
    EXPECT_EQ(after, before);  // the sanitizers' allocator is left alone
  }
  BeginHugeHeap();
  EXPECT_EQ(mallinfo2().arena, after);  // once only
  AdviseHugeHeap();
}

}  // namespace
}  // namespace xfr::core
