#include "processor_paths.h"

#ifdef SPOOL_X86_VECTORS
#include <cpuid.h>
#endif

namespace {

#ifdef SPOOL_X86_VECTORS
struct processor_features {
  bool popcnt = false;
  bool bmi1_bmi2 = false;
  bool avx2 = false;
  bool avx512_bw_vbmi_vbmi2 = false;
  bool ymm_state = false; // the system saves the 256-bit registers
  bool zmm_state = false; // and the 512-bit ones and the masks
};

processor_features features_here() {
  processor_features features;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    features.popcnt = (c >> 23 & 1) != 0;
    if ((c >> 27 & 1) != 0) { // XGETBV is there
      unsigned low = 0, high = 0;
      asm("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
      features.ymm_state = (low & 0x06) == 0x06;
      features.zmm_state = (low & 0xE6) == 0xE6;
    }
  }
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    features.avx2 = (b >> 5 & 1) != 0;
    features.bmi1_bmi2 = (b >> 3 & 1) != 0 && (b >> 8 & 1) != 0;
    features.avx512_bw_vbmi_vbmi2 =
        (b >> 16 & 1) != 0 && (b >> 30 & 1) != 0 && (c >> 1 & 1) != 0 && (c >> 6 & 1) != 0;
  }
  return features;
}
#endif

} // namespace

std::vector<scan_path> scan_paths_of_processor() {
  std::vector<scan_path> paths = {scan_path::bytes};
#ifdef SPOOL_X86_VECTORS
  const processor_features features = features_here();
  const bool avx2 = features.avx2 && features.bmi1_bmi2 && features.popcnt && features.ymm_state;
  if (avx2) {
    paths.push_back(scan_path::avx2);
  }
  if (avx2 && features.avx512_bw_vbmi_vbmi2 && features.zmm_state) {
    paths.push_back(scan_path::avx512);
  }
#endif
  return paths;
}

std::string_view name_of_path(scan_path path) {
  switch (path) {
  case scan_path::bytes:
    return "bytes";
  case scan_path::avx2:
    return "avx2";
  case scan_path::avx512:
    return "avx512";
  }
  return "?";
}
