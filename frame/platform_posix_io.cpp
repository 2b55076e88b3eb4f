// Reading, writing and closing the streams of the conversion on POSIX systems, and the threads
// that read ahead and write behind.
#include "platform.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::ptrdiff_t read_block(file source, char* buffer, std::size_t capacity) {
  for (;;) {
    ssize_t count = read(source.descriptor, buffer, capacity);
    if (count >= 0 || errno != EINTR) {
      return count;
    }
  }
}

bool can_read_at(file source) {
  struct stat status;
  return fstat(source.descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

std::ptrdiff_t read_block_at(file source, std::uint64_t offset, char* buffer,
                             std::size_t capacity) {
  for (;;) {
    ssize_t count = pread(source.descriptor, buffer, capacity, static_cast<off_t>(offset));
    if (count >= 0 || errno != EINTR) {
      return count;
    }
  }
}

bool write_all(file destination, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = write(destination.descriptor, bytes, count);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

bool close_file(file open_file) {
  return close(open_file.descriptor) == 0;
}

namespace {

void* run_thread_body(void* started) {
  thread& running = *static_cast<thread*>(started);
  running.body(running.argument);
  return nullptr;
}

} // namespace

bool start_thread(void (*body)(void*), void* argument, thread& started) {
  static_assert(sizeof(pthread_t) <= sizeof(started.handle));
  started.body = body;
  started.argument = argument;
  pthread_t created;
  if (pthread_create(&created, nullptr, run_thread_body, &started) != 0) {
    return false;
  }
  std::memcpy(&started.handle, &created, sizeof created);
  return true;
}

void wait_for_thread(thread& started) {
  pthread_t created;
  std::memcpy(&created, &started.handle, sizeof created);
  // Fails only for a thread that was never started or is waited for twice.
  pthread_join(created, nullptr);
}

} // namespace platform
