// The writer behind the conversion.
#include "write_behind.h"

#include <algorithm>

namespace {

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
    wait_until_counted(writing.jobs_handed, job);
    write_job next = writing.jobs[job % 2];
    if (next.bytes == nullptr) {
      return;
    }
    write_out(writing, next);
    count_one_more(writing.jobs_done);
  }
}

void pass_to_writer(write_behind& writing, write_job next) {
  std::uint32_t job = writing.jobs_handed.load(std::memory_order_relaxed);
  // The job two before this one had the same place.
  wait_for_job(writing, job - 2);
  writing.jobs[job % 2] = next;
  count_one_more(writing.jobs_handed);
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
    pass_to_writer(writing, {bytes, count});
  } else {
    write_out(writing, {bytes, count});
    count_one_more(writing.jobs_handed);
    count_one_more(writing.jobs_done);
  }
  return job;
}

void wait_for_job(write_behind& writing, std::uint32_t job) {
  wait_until_counted(writing.jobs_done, job);
}

void finish_writing_behind(write_behind& writing, const char* bytes, std::size_t count) {
  if (!writing.on_thread) {
    write_out(writing, {bytes, count});
    return;
  }
  if (count > 0) {
    pass_to_writer(writing, {bytes, count});
  }
  pass_to_writer(writing, {});
  platform::wait_for_thread(writing.writer);
}
