#include "memory_io.h"

#include "avx512_model_scanner.h"
#include "portable_window_scanner.h"
#include "scanner/scanner.h"
#include "scanner/stream.h"

#include <algorithm>
#include <vector>

namespace {

struct memory_streams {
  std::string_view input;
  std::size_t taken = 0;
  bool seekable = true;
  std::string destination;
};

// The platform functions have no room for a context, so this test build keeps one.
memory_streams streams;

line_scanner scanner_of(const tool_profile& profile, tested_path path) {
  if (const auto* kernel = std::get_if<kernel_on_any_processor>(&path)) {
    return *kernel == kernel_on_any_processor::portable ? portable_window_scanner(profile)
                                                        : avx512_model_scanner(profile);
  }
  return profile.scanners[static_cast<std::size_t>(std::get<scan_path>(path))];
}

} // namespace

namespace platform {

std::ptrdiff_t read_block(file, char* buffer, std::size_t capacity) {
  std::size_t count = std::min(capacity, streams.input.size() - streams.taken);
  std::copy_n(streams.input.data() + streams.taken, count, buffer);
  streams.taken += count;
  return static_cast<std::ptrdiff_t>(count);
}

bool can_read_at(file) {
  return streams.seekable;
}

std::ptrdiff_t read_block_at(file, std::uint64_t offset, char* buffer, std::size_t capacity) {
  if (offset >= streams.input.size()) {
    return 0;
  }
  std::size_t count = std::min<std::size_t>(capacity, streams.input.size() - offset);
  std::copy_n(streams.input.data() + offset, count, buffer);
  return static_cast<std::ptrdiff_t>(count);
}

bool write_all(file, const char* bytes, std::size_t count) {
  streams.destination.append(bytes, count);
  return true;
}

bool close_file(file) {
  return true;
}

} // namespace platform

std::string convert_in_memory(const tool_profile& profile, std::string_view input,
                              const memory_sizes& sizes) {
  streams = {input, 0, sizes.seekable, {}};
  std::size_t block_size = std::clamp<std::size_t>(sizes.block_size, 1, io_block_size);
  std::size_t chunk_size = std::clamp<std::size_t>(sizes.chunk_size, 1, output_chunk_size);
  // Digits fill the input buffer beforehand: a scanner that takes a byte the run did not set,
  // before a block or past its end, takes a digit.
  std::vector<char> input_block(input_capacity(block_size), '1');
  // Bytes of a known value follow the output buffer: a scanner that writes past its end changes
  // them, and the conversion is then none.
  const std::size_t output_size = output_capacity(block_size, chunk_size);
  constexpr std::size_t guard_size = 4096;
  std::vector<char> output(output_size + guard_size, '\x5a');
  const line_scanner scanner = scanner_of(profile, sizes.path);
  convert_lines_through(file_set{}, input_block, std::span<char>(output.data(), output_size),
                        chunk_size, scanner);
  if (std::any_of(output.begin() + static_cast<std::ptrdiff_t>(output_size), output.end(),
                  [](char byte) { return byte != '\x5a'; })) {
    return "(written past the end of the output buffer)";
  }
  return std::move(streams.destination);
}

std::vector<tested_path> scan_paths_here() {
  std::vector<tested_path> paths = {kernel_on_any_processor::portable,
                                    kernel_on_any_processor::avx512_model};
  for (scan_path path : scan_paths_built) {
    if (runs_here(path)) {
      paths.push_back(path);
    }
  }
  return paths;
}

std::string_view name_of(tested_path path) {
  if (const auto* kernel = std::get_if<kernel_on_any_processor>(&path)) {
    return *kernel == kernel_on_any_processor::portable ? "portable window"
                                                        : "AVX-512 window on the model";
  }
  switch (std::get<scan_path>(path)) {
  case scan_path::bytes:
    return "byte";
  case scan_path::avx2:
    return "AVX2 window";
  case scan_path::avx512:
    return "AVX-512 window";
  }
  return "?";
}
