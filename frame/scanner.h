// The line scanner with buffers of the caller's choosing. convert_lines gives it blocks of
// io_block_size; a test gives it small ones, so that lines and literals cross every boundary.
#pragma once

#include "frame.h"

#include <span>

// Converts as convert_lines does, reading into `input_block` and gathering the output in
// `output_block`, which holds at least minimum_converter_room bytes.
int convert_lines_through(const tool_profile& profile, file_set files, std::span<char> input_block,
                          std::span<char> output_block);
