// How the fuzz targets read their input: the first byte chooses the size of the blocks the
// source is read in (255: whole blocks), the second the size of the output's chunks (255: whole
// chunks), the lowest bit of the third whether the source can be read ahead; the rest is the
// file. Small sizes put every boundary of both buffers everywhere.
#pragma once

#include "memory_io.h"
#include "run/frame.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

struct fuzz_input {
  memory_sizes sizes;
  std::string_view file;
};

inline fuzz_input split_fuzz_input(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t header = 3;
  if (size < header) {
    return {{1, 1, true}, {}};
  }
  memory_sizes sizes;
  sizes.block_size = data[0] == 255 ? io_block_size : std::size_t{data[0]} + 1;
  sizes.chunk_size = data[1] == 255 ? output_chunk_size : std::size_t{data[1]} + 1;
  sizes.seekable = (data[2] & 1) == 0;
  return {sizes, std::string_view(reinterpret_cast<const char*>(data) + header, size - header)};
}
