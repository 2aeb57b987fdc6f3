#pragma once
// Two stages of a loop on two threads: a producer that waits on something
// slow (the service answering the next page) runs ahead of the consumer that
// works on what it made (keeping the records of the page before), so that the
// consumer's work hides in the producer's waiting instead of adding to it.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace xfr::core {

// Calls `produce()` (std::optional<T>, empty at the end) on a second thread,
// at most `depth` items ahead, and `consume(T&&)` (bool: whether to go on) on
// this thread for every item in the order made, until it says no.
//
// A failure of `produce` is rethrown here once the items made before it were
// consumed, unless the consumer stopped before; nothing after it is asked
// for. A failure of `consume` is rethrown here too. When the consumer stops,
// either way, the producer is told to stop: it finishes the step in progress
// (it is not interrupted), makes no further item and is joined, so no thread
// outlives the call; what it made beyond is dropped. `produce` must not touch
// what `consume` touches, except the items handed over.
template <class T, class Produce, class Consume>
void RunAhead(size_t depth, Produce&& produce, Consume&& consume) {
  if (depth == 0) depth = 1;
  std::mutex mu;
  std::condition_variable changed;
  std::deque<T> ready;
  bool ended = false;      // the producer made its last item, or failed
  bool abandoned = false;  // the consumer gave up
  std::exception_ptr failure;

  std::thread producer([&] {
    try {
      for (;;) {
        {
          std::unique_lock lock(mu);
          changed.wait(lock, [&] { return abandoned || ready.size() < depth; });
          if (abandoned) break;
        }
        std::optional<T> item = produce();
        std::lock_guard lock(mu);
        if (!item || abandoned) break;
        ready.push_back(std::move(*item));
        changed.notify_all();
      }
    } catch (...) {
      std::lock_guard lock(mu);
      failure = std::current_exception();
    }
    std::lock_guard lock(mu);
    ended = true;
    changed.notify_all();
  });

  // Stops and joins the producer however this thread leaves.
  struct Join {
    std::thread& t;
    std::mutex& mu;
    std::condition_variable& changed;
    bool& abandoned;
    ~Join() {
      {
        std::lock_guard lock(mu);
        abandoned = true;
      }
      changed.notify_all();
      t.join();
    }
  } join{producer, mu, changed, abandoned};

  for (;;) {
    std::optional<T> item;
    {
      std::unique_lock lock(mu);
      changed.wait(lock, [&] { return !ready.empty() || ended; });
      if (ready.empty()) {
        if (failure) std::rethrow_exception(failure);
        return;
      }
      item.emplace(std::move(ready.front()));
      ready.pop_front();
      changed.notify_all();
    }
    if (!consume(std::move(*item))) return;
  }
}

}  // namespace xfr::core
