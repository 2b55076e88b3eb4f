// A test build of the reads, writes and closes of the conversion: the source is a string read
// in blocks of a chosen size, so that lines and literals cross the blocks anywhere, and the
// destination is a string, written in chunks of a chosen size.
#pragma once

#include "run/frame.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The window scanner on a kernel that runs on every processor: the portable kernel
// (portable_window_scanner.h), or the AVX-512 kernel on a model of its instructions
// (avx512_model_scanner.h).
enum class kernel_on_any_processor { portable, avx512_model };

// A path of the programs' line scanner, or the window scanner on a kernel of the tests'.
using tested_path = std::variant<scan_path, kernel_on_any_processor>;

struct memory_sizes {
  std::size_t block_size = io_block_size;
  std::size_t chunk_size = output_chunk_size;
  bool seekable = true; // false: the source is read like a pipe, which cannot be read ahead
  tested_path path = scan_path::bytes;
};

// The window scanner on the kernels that run on every processor, then every path of the programs
// that this processor runs, the byte scanner first.
std::vector<tested_path> scan_paths_here();

// The path's name, for the messages of tests.
std::string_view name_of(tested_path path);

std::string convert_in_memory(const tool_profile& profile, std::string_view input,
                              const memory_sizes& sizes = {});
