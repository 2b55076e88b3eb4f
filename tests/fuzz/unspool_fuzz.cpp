// UNSPOOL's conversion gives what the reference model gives on every path, however the input
// is read.
#include "conversion_check.h"
#include "unspool_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_conversion(unspool_profile, tool::unspool, data, size);
  return 0;
}
