// The line scanner with buffers of the caller's choosing. convert_lines gives it blocks of
// io_block_size and chunks of output_chunk_size; a test gives it small ones, so that lines and
// literals cross every boundary of both.
#pragma once

#include "frame.h"

#include <span>

// Converts as convert_lines does, reading into `input_block` (which holds a block and the byte
// after it) and writing in chunks of `chunk_size` from `output`, which holds at least
// output_capacity(input_block.size() - 1, chunk_size) bytes.
int convert_lines_through(const tool_profile& profile, file_set files, std::span<char> input_block,
                          std::span<char> output, std::size_t chunk_size);
