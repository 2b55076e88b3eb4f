// How the fuzz targets read their input: the first byte chooses the size of the pieces the
// source is read in (255: all at once), the second the size of the output buffer (255: a whole
// block), the rest is the file. Small sizes put every boundary of both buffers everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame.h"

struct fuzz_input {
  std::size_t piece_size;
  std::size_t output_size;
  std::string_view file;
};

inline fuzz_input split_fuzz_input(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return {1, minimum_converter_room, {}};
  }
  std::size_t piece_size = data[0] == 255 ? SIZE_MAX : std::size_t{data[0]} + 1;
  std::size_t output_size = data[1] == 255 ? io_block_size : minimum_converter_room + data[1];
  return {piece_size, output_size,
          std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2)};
}
