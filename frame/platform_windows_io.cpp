// Reading, writing and closing the streams of the conversion on Windows.
#include "platform.h"

#include <algorithm>
#include <climits>
#include <io.h>

namespace platform {

// The runtime counts bytes in an int.
constexpr std::size_t largest_transfer = INT_MAX;

std::ptrdiff_t read_block(file source, char* buffer, std::size_t capacity) {
  return _read(source.descriptor, buffer,
               static_cast<unsigned>(std::min(capacity, largest_transfer)));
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
  return _close(open_file.descriptor) == 0;
}

} // namespace platform
