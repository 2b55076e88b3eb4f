// Reading, writing and closing the streams of the conversion on Windows.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <io.h>
#include <windows.h>

namespace platform {
namespace {

// The runtime counts bytes in an int, and so does this layer, for reads and writes alike.
constexpr std::size_t largest_transfer = INT_MAX;

// Before a call of the runtime: a code left from an earlier failure is not this call's.
void clear_runtime_error() {
  _doserrno = 0;
  errno = 0;
}

// After a call of the runtime failed: its Win32 code is the last error, for last_error, whatever
// the runtime called after the system call that failed. A failure the runtime found by itself
// has no such code, and gets the nearest.
void keep_runtime_error() {
  unsigned long code = _doserrno;
  if (code == 0) {
    code = errno == EBADF ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER;
  }
  SetLastError(code);
}

} // namespace

std::ptrdiff_t read_block(file source, char* buffer, std::size_t capacity) {
  clear_runtime_error();
  int count =
      _read(source.descriptor, buffer, static_cast<unsigned>(std::min(capacity, largest_transfer)));
  if (count < 0) {
    keep_runtime_error();
  }
  return count;
}

bool can_read_at(file source) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(source.descriptor));
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

std::ptrdiff_t read_block_at(file source, std::uint64_t offset, char* buffer,
                             std::size_t capacity) {
  // The runtime has no positioned read: the position is moved there and back.
  clear_runtime_error();
  __int64 position = _telli64(source.descriptor);
  if (position < 0 || _lseeki64(source.descriptor, static_cast<__int64>(offset), SEEK_SET) < 0) {
    keep_runtime_error();
    return -1;
  }
  int count =
      _read(source.descriptor, buffer, static_cast<unsigned>(std::min(capacity, largest_transfer)));
  DWORD read_error = ERROR_SUCCESS;
  if (count < 0) {
    keep_runtime_error();
    read_error = GetLastError();
  }
  clear_runtime_error();
  if (_lseeki64(source.descriptor, position, SEEK_SET) < 0) {
    keep_runtime_error();
    return -1;
  }
  if (count < 0) {
    SetLastError(read_error); // the read's, which a successful move may have cleared
  }
  return count;
}

bool write_all(file destination, const char* bytes, std::size_t count) {
  // Written by the system itself, whose error stays the last one: the runtime's own write (in
  // Wine) fails a write that the disk cut short, without a code, having written part of it.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(destination.descriptor));
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes, static_cast<DWORD>(std::min(count, largest_transfer)), &written,
                   nullptr)) {
      return false;
    }
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL); // nothing taken, and no word why: no room
      return false;
    }
    bytes += written;
    count -= written;
  }
  return true;
}

bool close_file(file open_file) {
  clear_runtime_error();
  if (_close(open_file.descriptor) != 0) {
    keep_runtime_error();
    return false;
  }
  return true;
}

} // namespace platform
