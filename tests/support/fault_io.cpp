#include "fault_io.h"

#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct fault_plan {
  fault_kind kind = fault_kind::none;
  std::size_t offset = 0;
  std::size_t bytes_read = 0;
  std::size_t bytes_written = 0;
};

// The platform functions have no room for a context, so this test build keeps one.
fault_plan plan;

} // namespace

void inject_fault(fault_kind kind, std::size_t offset) {
  plan = {kind, offset, 0, 0};
}

namespace platform {

std::ptrdiff_t read_block(file source, char* buffer, std::size_t capacity) {
  if (plan.kind == fault_kind::read) {
    if (plan.bytes_read >= plan.offset) {
      errno = EIO;
      return -1;
    }
    capacity = std::min(capacity, plan.offset - plan.bytes_read);
  }
  ssize_t count = read(source.descriptor, buffer, capacity);
  if (count > 0) {
    plan.bytes_read += static_cast<std::size_t>(count);
  }
  return count;
}

bool write_all(file destination, const char* bytes, std::size_t count) {
  while (count > 0) {
    std::size_t allowed = count;
    if (plan.kind == fault_kind::write) {
      if (plan.bytes_written >= plan.offset) {
        errno = ENOSPC;
        return false;
      }
      allowed = std::min(count, plan.offset - plan.bytes_written);
    }
    ssize_t written = write(destination.descriptor, bytes, allowed);
    if (written < 0) {
      return false;
    }
    plan.bytes_written += static_cast<std::size_t>(written);
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

bool close_file(file open_file) {
  bool is_destination = (fcntl(open_file.descriptor, F_GETFL) & O_ACCMODE) != O_RDONLY;
  bool closed = close(open_file.descriptor) == 0;
  if (plan.kind == fault_kind::close && is_destination) {
    errno = EIO;
    return false;
  }
  return closed;
}

} // namespace platform
