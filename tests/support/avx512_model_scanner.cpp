// The programs' AVX-512 windows, their own code, compiled with the model of the instructions
// (avx512_model.h) in place of the compiler's: this file's <immintrin.h> is the model's
// (instruction_model/immintrin.h), and nothing here needs the processor to have AVX-512.
#include "avx512_model_scanner.h"

#include "compact_binary_avx512.h"
#include "expand_hex_avx512.h"

#include <type_traits>

static_assert(std::is_same_v<__m512i, avx512_model::__m512i>,
              "the kernel is compiled on the model, not on the compiler's instructions");

line_scanner avx512_model_scanner(const tool_profile& profile) {
  if (&profile == &unspool_profile) {
    return scan_windows<hex_windows>;
  }
  return scan_windows<binary_windows>;
}
