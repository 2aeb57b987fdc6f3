#include "core/huge_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace xfr::core {
namespace {

constexpr uintptr_t kHugePage = 2 << 20;
std::atomic<bool> begun{false};
// Kept for the whole run. Volatile: the compiler may drop an allocation whose
// result is never read, and with it the probe below that sizes it.
void* volatile set_aside = nullptr;
// Where the heap ended when the advice began, and the allocator's size then:
// later ends are found from how much the size has grown since.
uintptr_t begin_end = 0;
size_t begin_size = 0;
std::mutex advice_mu;
uintptr_t advised_end = 0;  // guarded by advice_mu

uintptr_t PageDown(uintptr_t a) {
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return a & ~(page - 1);
}

void Advise(uintptr_t end) {
  end = PageDown(end);
  if (end <= advised_end) return;
  // Fails harmlessly on a part the allocator has given back meanwhile.
  madvise(reinterpret_cast<void*>(advised_end), end - advised_end, MADV_HUGEPAGE);
  advised_end = end;
}

}  // namespace

void BeginHugeHeap() {
  if (!kHugeHeapInEffect || begun.load()) return;
  mallopt(M_ARENA_MAX, 1);
  // Blocks up to a step come from the heap too, not from mappings of their
  // own, which the advice would not reach.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHugeHeapStep));
  // Each growth asks the kernel for a whole step more than it needs, so
  // that most new memory is advised before it is first touched.
  mallopt(M_TOP_PAD, static_cast<int>(kHugeHeapStep));
  // One thread: the break is where the heap ends. Growing it now by a whole
  // step gets that step advised before anything touches it.
  std::lock_guard lock(advice_mu);
  begin_end = reinterpret_cast<uintptr_t>(sbrk(0));
  begin_size = mallinfo2().arena;
  advised_end = PageDown(begin_end);
  void* probe = malloc(1 << 20);  // from the top of the heap, as a rule
  Advise(reinterpret_cast<uintptr_t>(sbrk(0)));
  // A 2 MiB block already partly in use can never be a huge page, and each
  // of its pages would fault on its own (about 500 faults, a tenth of a
  // 10,000-job listing): the block the heap's free top started in, and the
  // one the probe's end reached before the advice (the allocator marks where
  // a chunk ends). Both are set aside, untouched beyond that (address space,
  // not memory), so that what comes next starts on a block of its own.
  const auto at = reinterpret_cast<uintptr_t>(probe);
  free(probe);
  const uintptr_t block_end = (at + (1 << 20) + 64 + kHugePage - 1) & ~(kHugePage - 1);
  set_aside = malloc(block_end - at);
  begun.store(true);
}

void AdviseHugeHeap() {
  if (!begun.load()) return;
  // mallinfo2 reads the allocator's size under the allocator's own lock, so
  // this is safe beside threads that allocate; the break itself is not.
  const size_t size = mallinfo2().arena;
  std::lock_guard lock(advice_mu);
  if (size > begin_size) Advise(begin_end + (size - begin_size));
}

}  // namespace xfr::core
