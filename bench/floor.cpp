// The floor of a conversion: reads the input in blocks as the programs do, and writes as many
// bytes as the conversion gives, in chunks of the programs' size, converting nothing:
//   floor INPUT OUTPUT OUTPUT_BYTES
// What a program takes beyond this is its scanning and converting.
#include "run/frame.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool write_all(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = write(descriptor, bytes, count);
    if (written < 0) {
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: floor INPUT OUTPUT OUTPUT_BYTES\n", stderr);
    return 2;
  }
  int input = open(argv[1], O_RDONLY);
  int output = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  struct stat status;
  if (input < 0 || output < 0 || fstat(input, &status) != 0) {
    return 1;
  }
  const std::uint64_t input_bytes = static_cast<std::uint64_t>(status.st_size);
  const std::uint64_t output_bytes = std::strtoull(argv[3], nullptr, 10);
  // Aligned as the programs align theirs: the kernel copies to and from a buffer that begins
  // inside a cache line a third slower, and that is no cost of the I/O itself.
  alignas(64) static std::array<char, io_block_size> block;
  alignas(64) static std::array<char, output_chunk_size> chunk;
  chunk.fill('x');
  std::uint64_t read_so_far = 0;
  std::uint64_t written = 0;
  for (;;) {
    ssize_t count = read(input, block.data(), block.size());
    if (count < 0) {
      return 1;
    }
    read_so_far += static_cast<std::uint64_t>(count);
    // Written in step with what has been read, as a conversion would.
    std::uint64_t owed = input_bytes == 0 ? output_bytes : output_bytes * read_so_far / input_bytes;
    while (owed - written >= chunk.size() || (count == 0 && owed > written)) {
      std::size_t part =
          static_cast<std::size_t>(std::min<std::uint64_t>(owed - written, chunk.size()));
      if (!write_all(output, chunk.data(), part)) {
        return 1;
      }
      written += part;
    }
    if (count == 0) {
      break;
    }
  }
  return close(output) == 0 ? 0 : 1;
}
