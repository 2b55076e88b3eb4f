// The reads, writes and closes of the conversion on Windows, replaced whole with versions that
// fail on purpose (only the kinds that fail a call for good are here), leaving the Win32 code that
// the system gives for such a failure, as the product's own calls do.
#include "fault_io.h"

#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <io.h>
#include <set>
#include <windows.h>

namespace {

int system_read(int descriptor, char* buffer, std::size_t count) {
  return _read(descriptor, buffer, static_cast<unsigned>(count));
}
// As the product writes: through the system, whose error stays the last one.
int system_write(int descriptor, const char* bytes, std::size_t count) {
  DWORD written = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), bytes,
                 static_cast<DWORD>(count), &written, nullptr)) {
    return -1;
  }
  return static_cast<int>(written);
}
int system_close(int descriptor) {
  return _close(descriptor);
}

const fault_properties& fault() {
  return *plan.fault;
}

// The Win32 code of the failure the fault's POSIX error names: a full disk, or a device that
// fails to read or to write.
DWORD windows_error_of(const fault_properties& failure) {
  if (failure.error == ENOSPC) {
    return ERROR_DISK_FULL;
  }
  return failure.strikes == fault_call::read ? ERROR_READ_FAULT : ERROR_WRITE_FAULT;
}

} // namespace

namespace platform {

std::ptrdiff_t read_block(file source, char* buffer, std::size_t capacity) {
  plan.sources.insert(source.descriptor);
  if (fault().strikes == fault_call::read) {
    if (plan.bytes_read >= plan.offset) {
      SetLastError(windows_error_of(fault()));
      return -1;
    }
    capacity = std::min(capacity, plan.offset - plan.bytes_read);
  }
  auto count = system_read(source.descriptor, buffer, capacity);
  if (count > 0) {
    plan.bytes_read += static_cast<std::size_t>(count);
  }
  return count;
}

bool can_read_at(file) {
  return false; // what RESPOOL holds then is the same for every fault
}

std::ptrdiff_t read_block_at(file, std::uint64_t, char*, std::size_t) {
  return -1;
}

bool write_all(file destination, const char* bytes, std::size_t count) {
  while (count > 0) {
    std::size_t allowed = count;
    if (fault().strikes == fault_call::write) {
      if (plan.bytes_written >= plan.offset) {
        SetLastError(windows_error_of(fault()));
        return false;
      }
      allowed = std::min(count, plan.offset - plan.bytes_written);
    }
    auto written = system_write(destination.descriptor, bytes, allowed);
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
  bool is_destination = !plan.sources.contains(open_file.descriptor);
  bool closed = system_close(open_file.descriptor) == 0;
  if (fault().strikes == fault_call::close && is_destination) {
    SetLastError(windows_error_of(fault()));
    return false;
  }
  return closed;
}

} // namespace platform
