// The writer behind the conversion. The job counts only grow, and wrap after 2^32 jobs; no more
// than two jobs are ever out, so that which of two counts is ahead is told by their difference.
#include "write_behind.h"

#include <algorithm>

namespace {

// Whether `done` jobs done include job `job`.
bool includes(std::uint32_t done, std::uint32_t job) {
  return static_cast<std::int32_t>(done - job) > 0;
}

// Writes the job in chunks, unless a write failed before: the destination then ends where the
// failed write left it.
void write_out(write_behind& writing, write_job job) {
  while (job.count > 0 && !writing.failed.load(std::memory_order_relaxed)) {
    std::size_t part = std::min(job.count, writing.chunk_size);
    if (!platform::write_all(writing.destination, job.bytes, part)) {
      writing.error = platform::last_error();
      writing.failed.store(true, std::memory_order_release);
    }
    job.bytes += part;
    job.count -= part;
  }
}

void write_jobs(void* writing_behind) {
  write_behind& writing = *static_cast<write_behind*>(writing_behind);
  for (std::uint32_t job = 0;; ++job) {
    writing.jobs_handed.wait(job, std::memory_order_acquire);
    write_job next = writing.jobs[job % 2];
    if (next.bytes == nullptr) {
      return;
    }
    write_out(writing, next);
    writing.jobs_done.store(job + 1, std::memory_order_release);
    writing.jobs_done.notify_one();
  }
}

void pass_to_writer(write_behind& writing, std::uint32_t job, write_job next) {
  // The job two before this one had the same place.
  wait_for_job(writing, job - 2);
  writing.jobs[job % 2] = next;
  writing.jobs_handed.store(job + 1, std::memory_order_release);
  writing.jobs_handed.notify_one();
}

} // namespace

void prepare_writing_behind(write_behind& writing, platform::file destination,
                            std::size_t chunk_size) {
  writing.destination = destination;
  writing.chunk_size = chunk_size;
}

std::uint32_t hand_over(write_behind& writing, const char* bytes, std::size_t count) {
  if (!writing.thread_asked) {
    writing.thread_asked = true;
    // Without a thread the same writes happen, each as its job is handed over: only the overlap
    // is lost.
    writing.on_thread = platform::start_thread(write_jobs, &writing, writing.writer);
  }
  std::uint32_t job = writing.jobs_handed.load(std::memory_order_relaxed);
  if (writing.on_thread) {
    pass_to_writer(writing, job, {bytes, count});
  } else {
    write_out(writing, {bytes, count});
    writing.jobs_handed.store(job + 1, std::memory_order_relaxed);
    writing.jobs_done.store(job + 1, std::memory_order_release);
  }
  return job;
}

void wait_for_job(write_behind& writing, std::uint32_t job) {
  for (std::uint32_t done = writing.jobs_done.load(std::memory_order_acquire); !includes(done, job);
       done = writing.jobs_done.load(std::memory_order_acquire)) {
    writing.jobs_done.wait(done, std::memory_order_acquire);
  }
}

void finish_writing_behind(write_behind& writing, const char* bytes, std::size_t count) {
  if (!writing.on_thread) {
    write_out(writing, {bytes, count});
    return;
  }
  if (count > 0) {
    pass_to_writer(writing, writing.jobs_handed.load(std::memory_order_relaxed), {bytes, count});
  }
  pass_to_writer(writing, writing.jobs_handed.load(std::memory_order_relaxed), {});
  platform::wait_for_thread(writing.writer);
}
