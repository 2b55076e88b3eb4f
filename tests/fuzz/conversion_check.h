// What the two conversion targets check: the program's conversion gives what the reference
// model gives on every path the processor runs, however the input is read.
#pragma once

#include "fuzz_input.h"
#include "memory_io.h"
#include "reference_model.h"
#include "run/frame.h"

#include <cstdlib>

inline void check_conversion(const tool_profile& profile, tool program, const std::uint8_t* data,
                             std::size_t size) {
  fuzz_input input = split_fuzz_input(data, size);
  const std::string expected = reference_conversion(program, input.file);
  for (tested_path path : scan_paths_here()) {
    input.sizes.path = path;
    if (convert_in_memory(profile, input.file, input.sizes) != expected) {
      std::abort();
    }
  }
}
