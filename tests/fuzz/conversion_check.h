// What the two conversion targets check: the program's conversion gives what the reference
// model gives, however the input is read.
#pragma once

#include "frame.h"
#include "fuzz_input.h"
#include "memory_io.h"
#include "reference_model.h"

#include <cstdlib>

inline void check_conversion(const tool_profile& profile, tool program, const std::uint8_t* data,
                             std::size_t size) {
  fuzz_input input = split_fuzz_input(data, size);
  if (convert_in_memory(profile, input.file, input.sizes) !=
      reference_conversion(program, input.file)) {
    std::abort();
  }
}
