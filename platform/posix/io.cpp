// Reading, writing and closing the streams of the conversion on POSIX systems.
#include "platform/platform.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Returns the bytes read, which may be fewer than `capacity`, 0 at the end, or -1 with errno set;
// a signal that interrupts the read only repeats it.
std::ptrdiff_t read_block(file source, char* buffer, std::size_t capacity) {
  for (;;) {
    ssize_t count = read(source.descriptor, buffer, capacity);
    if (count >= 0 || errno != EINTR) {
      return count;
    }
  }
}

// Pipes and terminals have no offsets to read at; a failed fstat counts as no.
bool can_read_at(file source) {
  struct stat status;
  return fstat(source.descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

// pread leaves the descriptor's own position alone, so `read_block` goes on where it was.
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
    // A write may take only part: of 10 bytes with 4 written, the next turn offers the other 6.
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

// Some file systems report a failed write only here. Not repeated on EINTR: Linux has released the
// descriptor by then, and its number may be in use again.
bool close_file(file open_file) {
  return close(open_file.descriptor) == 0;
}

} // namespace platform
