// A test build of the reads, writes and closes of the conversion: the source is a string handed
// out in pieces of a chosen size, so that lines and literals cross the reads anywhere, and the
// destination is a string, gathered in an output buffer of a chosen size.
#pragma once

#include "frame.h"

#include <string>
#include <string_view>

std::string convert_in_memory(const tool_profile& profile, std::string_view input,
                              std::size_t piece_size, std::size_t output_size = io_block_size);
