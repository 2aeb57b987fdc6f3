#pragma once
// Huge pages for the allocator's heap while a run gathers a large amount of
// data (every page of a listing). Each first touch of a 4 KiB page costs a
// fault, and on virtual machines a fault costs tens of microseconds: a
// 100,000-record listing took over ten thousand of them, more time than its
// decoding. Backed by 2 MiB pages, the same memory takes a few dozen.
//
// Only advice: where the kernel gives no huge pages (they are off, or none
// are free) nothing changes but the advice being ignored.
namespace xfr::core {

// Prepares the heap: one allocator arena for every thread (so that what a
// helper thread allocates lands in the advised heap too), growth in large
// steps, and the advice for what the heap holds now. Call while the process
// has one thread.
void BeginHugeHeap();

// Advises what the heap has grown by since the last call. Any thread, after
// BeginHugeHeap; a no-op before it.
void AdviseHugeHeap();

}  // namespace xfr::core
