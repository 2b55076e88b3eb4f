// RESPOOL's conversion gives what the reference model gives on every path, however the input
// is read.
#include "conversion_check.h"
#include "respool_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_conversion(respool_profile, tool::respool, data, size);
  return 0;
}
