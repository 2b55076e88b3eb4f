// RESPOOL's conversion gives what the reference model gives, however the input is read.
#include "fuzz_input.h"
#include "memory_io.h"
#include "reference_model.h"
#include "respool_profile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input input = split_fuzz_input(data, size);
  if (convert_in_memory(respool_profile, input.file, input.piece_size) !=
      reference_conversion(tool::respool, input.file)) {
    std::abort();
  }
  return 0;
}
