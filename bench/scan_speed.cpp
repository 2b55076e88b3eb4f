// The line scanner's speed in memory, on a path of the caller's choosing:
//   scan_speed unspool|respool bytes|avx2|avx512 INPUT [RUNS]
// converts INPUT, held in memory, RUNS times (9 by default) in the programs' blocks and chunks,
// and prints the fastest and the median run in nanoseconds a byte of input. Reads copy from the
// held input as the kernel's would; writes are counted and dropped, so that what is timed is the
// scanning and converting and one copy in, no system call.
#include "respool_profile.h"
#include "run/frame.h"
#include "scanner/scanner.h"
#include "unspool_profile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct held_input {
  std::string bytes;
  std::size_t taken = 0;
  std::uint64_t written = 0;
};

// The platform functions have no room for a context.
held_input input;

} // namespace

namespace platform {

std::ptrdiff_t read_block(file, char* buffer, std::size_t capacity) {
  const std::size_t count = std::min(capacity, input.bytes.size() - input.taken);
  std::memcpy(buffer, input.bytes.data() + input.taken, count);
  input.taken += count;
  return static_cast<std::ptrdiff_t>(count);
}

bool can_read_at(file) {
  return true;
}

std::ptrdiff_t read_block_at(file, std::uint64_t offset, char* buffer, std::size_t capacity) {
  if (offset >= input.bytes.size()) {
    return 0;
  }
  const std::size_t count = std::min<std::size_t>(capacity, input.bytes.size() - offset);
  std::memcpy(buffer, input.bytes.data() + offset, count);
  return static_cast<std::ptrdiff_t>(count);
}

bool write_all(file, const char*, std::size_t count) {
  input.written += count;
  return true;
}

bool close_file(file) {
  return true;
}

} // namespace platform

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: scan_speed unspool|respool bytes|avx2|avx512 INPUT [RUNS]\n");
    return 2;
  }
  const std::string_view program = argv[1];
  const std::string_view path_name = argv[2];
  const tool_profile& profile = program == "respool" ? respool_profile : unspool_profile;
  const scan_path path = path_name == "avx512" ? scan_path::avx512
                         : path_name == "avx2" ? scan_path::avx2
                                               : scan_path::bytes;
  if (!runs_here(path)) {
    std::fprintf(stderr, "this processor does not run the %s path\n", argv[2]);
    return 2;
  }
  std::ifstream file(argv[3], std::ios::binary);
  input.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (!file && !file.eof()) {
    std::fprintf(stderr, "cannot read %s\n", argv[3]);
    return 1;
  }
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 9;

  // Both buffers begin on a cache line, as the programs' do.
  constexpr std::size_t cache_line = 64;
  constexpr std::size_t input_size = input_capacity(io_block_size);
  constexpr std::size_t output_size = output_capacity(io_block_size, output_chunk_size);
  static_assert(input_size % cache_line == 0);
  std::vector<char> allocation(input_size + output_size + cache_line);
  void* aligned = allocation.data();
  std::size_t room = allocation.size();
  char* const buffers =
      static_cast<char*>(std::align(cache_line, input_size + output_size, aligned, room));
  std::vector<double> seconds;
  std::uint64_t written = 0;
  for (int run = 0; run < runs; ++run) {
    input.taken = 0;
    input.written = 0;
    const auto start = std::chrono::steady_clock::now();
    convert_lines_through(file_set{}, {buffers, input_size}, {buffers + input_size, output_size},
                          output_chunk_size, profile.scanners[static_cast<std::size_t>(path)]);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    written = input.written;
  }
  std::sort(seconds.begin(), seconds.end());
  const double bytes = static_cast<double>(input.bytes.size());
  std::printf("%s %s: %.3f ns a byte at best, %.3f median, of %d runs; %llu bytes written\n",
              argv[1], argv[2], seconds.front() * 1e9 / bytes,
              seconds[seconds.size() / 2] * 1e9 / bytes, runs,
              static_cast<unsigned long long>(written));
  return 0;
}
