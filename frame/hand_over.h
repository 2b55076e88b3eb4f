// Counts that two threads pass buffers by: one thread counts what it has passed on, and the other
// waits until the count includes what it needs. The counts only grow, and wrap after 2^32; no
// more than a few buffers are ever out, so that which of two counts is ahead is told by their
// difference.
#pragma once

#include <atomic>
#include <cstdint>

using hand_over_count = std::atomic<std::uint32_t>;

// Whether a count of `count` includes the one numbered `number`, from 0.
inline bool includes(std::uint32_t count, std::uint32_t number) {
  return static_cast<std::int32_t>(count - number) > 0;
}

// Waits until `count` includes `number`. What the other thread did before counting it is then
// seen here.
inline void wait_until_counted(const hand_over_count& count, std::uint32_t number) {
  for (std::uint32_t seen = count.load(std::memory_order_acquire); !includes(seen, number);
       seen = count.load(std::memory_order_acquire)) {
    count.wait(seen, std::memory_order_acquire);
  }
}

// Counts one more, and wakes the thread waiting on the count.
inline void count_one_more(hand_over_count& count) {
  count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  count.notify_one();
}
