// Writing the destination on a thread of its own, behind the conversion: the scanner hands over
// a buffer of whole chunks and fills the other buffer while the first is written, so that the
// time the system takes to write overlaps the time the conversion takes.
#pragma once

#include "hand_over.h"
#include "platform.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// The bytes of one hand-over; none after the last.
struct write_job {
  const char* bytes = nullptr;
  std::size_t count = 0;
};

struct write_behind {
  platform::file destination;
  std::size_t chunk_size = 0; // the size of every write but the last of a job
  // The writer takes job n from jobs[n % 2]: the scanner hands over the next job only once it
  // has the buffer of the one before back, so that no more than two are ever out.
  std::array<write_job, 2> jobs;
  hand_over_count jobs_handed{0};
  hand_over_count jobs_done{0};
  // Set by the writer before it counts the job done, read by the scanner after: once a write has
  // failed, nothing more is written.
  std::atomic<bool> failed{false};
  int error = 0; // the system's reason for the failed write, set before `failed`
  // The thread starts with the first hand-over, so that an output of less than a chunk starts
  // none. Without a thread (the system gave none), each job is written as it is handed over.
  bool thread_asked = false;
  bool on_thread = false;
  platform::thread writer;
};

// Prepares writing to `destination` in writes of `chunk_size` bytes.
void prepare_writing_behind(write_behind& writing, platform::file destination,
                            std::size_t chunk_size);

// Hands over the bytes, which stay untouched until wait_for_job says that they are written, and
// returns the job's number.
std::uint32_t hand_over(write_behind& writing, const char* bytes, std::size_t count);

// Waits until job `job` is done: written, or dropped after a failed write.
void wait_for_job(write_behind& writing, std::uint32_t job);

// Writes the last bytes after every job handed over, and ends the writing.
void finish_writing_behind(write_behind& writing, const char* bytes, std::size_t count);
