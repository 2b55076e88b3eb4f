// The AVX-512 instruction check's cases on the model: this file's <immintrin.h> is the model's
// (instruction_model/immintrin.h).
#include "avx512_instruction_cases.h"

#include <type_traits>

static_assert(std::is_same_v<__m512i, avx512_model::__m512i>,
              "the cases run on the model, not on the compiler's instructions");

const instruction_case* instruction_cases_on_model() {
  return instruction_cases;
}
