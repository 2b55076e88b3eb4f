// The AVX-512 instruction check's cases on the processor. This file is compiled for AVX-512 with
// BW, VBMI and VBMI2; the processor is asked before anything here runs.
#include "avx512_instruction_cases.h"

const instruction_case* instruction_cases_on_processor() {
  return instruction_cases;
}
