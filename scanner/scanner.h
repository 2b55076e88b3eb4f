// The line scanner with buffers of the caller's choosing. convert_lines gives it blocks of
// io_block_size and chunks of output_chunk_size; a test gives it small ones, so that lines and
// literals cross every boundary of both.
#pragma once

#include "run/frame.h"

#include <span>

// Converts as convert_lines does, with `scanner` (one of the profile's, on a path that runs here),
// reading into `input_block` (which holds input_capacity(block size) bytes) and writing in chunks
// of `chunk_size` from `output`, which holds at least output_capacity(block size, chunk_size)
// bytes.
run_failure convert_lines_through(const file_set& files, std::span<char> input_block,
                                  std::span<char> output, std::size_t chunk_size,
                                  line_scanner scanner);

// Whether this processor has the instructions of `path`.
bool runs_here(scan_path path);

// The fastest path of `profile` that this processor runs.
scan_path fastest_scan_path(const tool_profile& profile);

// The path convert_lines runs `profile`'s scanner on: the fastest (path_choice.cpp), or in a
// test build the path it fixes.
scan_path chosen_scan_path(const tool_profile& profile);
