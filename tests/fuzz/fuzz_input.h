// How the fuzz targets read their input: the first byte chooses the size of the pieces the
// source is read in (255: all at once), the rest is the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct fuzz_input {
  std::size_t piece_size;
  std::string_view file;
};

inline fuzz_input split_fuzz_input(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return {1, {}};
  }
  std::size_t piece_size = data[0] == 255 ? SIZE_MAX : std::size_t{data[0]} + 1;
  return {piece_size, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
}
