#include "memory_io.h"

#include "scanner.h"

#include <algorithm>
#include <vector>

namespace {

struct memory_streams {
  std::string_view source;
  std::size_t piece_size = 1;
  std::string destination;
};

// The platform functions have no room for a context, so this test build keeps one.
memory_streams streams;

} // namespace

namespace platform {

std::ptrdiff_t read_block(file, char* buffer, std::size_t capacity) {
  std::size_t count = std::min({capacity, streams.piece_size, streams.source.size()});
  std::copy_n(streams.source.data(), count, buffer);
  streams.source.remove_prefix(count);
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
                              std::size_t piece_size, std::size_t output_size) {
  streams = {input, std::max<std::size_t>(piece_size, 1), {}};
  std::vector<char> input_block(io_block_size);
  std::vector<char> output_block(std::max(output_size, minimum_converter_room));
  convert_lines_through(profile, file_set{}, input_block, output_block);
  return std::move(streams.destination);
}
