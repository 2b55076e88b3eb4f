// Reading, writing and closing the streams of the conversion on Windows.
#include "platform.h"

#include <algorithm>
#include <climits>
#include <io.h>
#include <windows.h>

namespace platform {

// The runtime counts bytes in an int.
constexpr std::size_t largest_transfer = INT_MAX;

std::ptrdiff_t read_block(file source, char* buffer, std::size_t capacity) {
  return _read(source.descriptor, buffer,
               static_cast<unsigned>(std::min(capacity, largest_transfer)));
}

bool can_read_at(file source) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(source.descriptor));
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

std::ptrdiff_t read_block_at(file source, std::uint64_t offset, char* buffer,
                             std::size_t capacity) {
  // The runtime has no positioned read: the position is moved there and back.
  __int64 position = _telli64(source.descriptor);
  if (position < 0 || _lseeki64(source.descriptor, static_cast<__int64>(offset), SEEK_SET) < 0) {
    return -1;
  }
  int count =
      _read(source.descriptor, buffer, static_cast<unsigned>(std::min(capacity, largest_transfer)));
  if (_lseeki64(source.descriptor, position, SEEK_SET) < 0) {
    return -1;
  }
  return count;
}

bool write_all(file destination, const char* bytes, std::size_t count) {
  while (count > 0) {
    int written = _write(destination.descriptor, bytes,
                         static_cast<unsigned>(std::min(count, largest_transfer)));
    if (written <= 0) {
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

bool close_file(file open_file) {
  // A file the set-up could not open again is none: the runtime would take -1 for a fault.
  return open_file.descriptor >= 0 && _close(open_file.descriptor) == 0;
}

} // namespace platform
