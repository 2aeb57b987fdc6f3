#pragma once
// Huge pages for the allocator's heap while a run gathers a large amount of
// data (every page of a listing). Each first touch of a 4 KiB page costs a
// fault, and on virtual machines a fault costs tens of microseconds: a
// 100,000-record listing took over ten thousand of them, more time than its
// decoding. Backed by 2 MiB pages, the same memory takes a few dozen.
//
// Only advice: where the kernel gives no huge pages (they are off, or none
// are free) nothing changes but the advice being ignored.
#include <cstddef>

namespace xfr::core {

// Under the sanitizers, which bring their own allocator, all this is off.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kHugeHeapInEffect = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
inline constexpr bool kHugeHeapInEffect = false;
#else
inline constexpr bool kHugeHeapInEffect = true;
#endif
#else
inline constexpr bool kHugeHeapInEffect = true;
#endif

// How much the heap grows at a time once begun.
inline constexpr size_t kHugeHeapStep = 64 << 20;

// Prepares the heap: one allocator arena for every thread (so that what a
// helper thread allocates lands in the advised heap too), and growth in
// steps of kHugeHeapStep, the first of them at once and advised. Call while
// the process has one thread; later calls do nothing.
void BeginHugeHeap();

// Advises what the heap has grown by since the last call. Any thread, after
// BeginHugeHeap; a no-op before it.
void AdviseHugeHeap();

}  // namespace xfr::core
