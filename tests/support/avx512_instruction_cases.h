// The cases of the AVX-512 instruction check (avx512_instruction_check.h), for the translation
// unit of the model and for that of the processor: <immintrin.h> is the one of the unit.
#pragma once

#include "avx512_instruction_check.h"

#include <cstring>
#include <immintrin.h>

namespace {

__m512i vector_of(const std::uint8_t (&lanes)[64]) {
  return _mm512_loadu_si512(lanes);
}

instruction_result result_of(__m512i vector) {
  instruction_result result{};
  _mm512_storeu_si512(result.bytes, vector);
  return result;
}

instruction_result result_of(std::uint64_t mask) {
  instruction_result result{};
  for (std::size_t i = 0; i < 8; ++i) {
    result.bytes[i] = static_cast<std::uint8_t>(mask >> 8 * i);
  }
  return result;
}

char first_byte(const instruction_operands& x) {
  return static_cast<char>(x.a[0]);
}

int first_word(const instruction_operands& x) {
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    word |= std::uint32_t{x.a[i]} << 8 * i;
  }
  return static_cast<int>(word);
}

// Every instruction of the kernels' but the unaligned load and store, on which the others' results
// are read.
constexpr instruction_case instruction_cases[] = {
    {"_mm512_load_si512",
     [](const instruction_operands& x) { return result_of(_mm512_load_si512(x.a)); }},
    {"_mm512_set1_epi8",
     [](const instruction_operands& x) { return result_of(_mm512_set1_epi8(first_byte(x))); }},
    {"_mm512_set1_epi32",
     [](const instruction_operands& x) { return result_of(_mm512_set1_epi32(first_word(x))); }},
    {"_mm512_and_si512",
     [](const instruction_operands& x) {
       return result_of(_mm512_and_si512(vector_of(x.a), vector_of(x.b)));
     }},
    {"_mm512_or_si512",
     [](const instruction_operands& x) {
       return result_of(_mm512_or_si512(vector_of(x.a), vector_of(x.b)));
     }},
    {"_mm512_add_epi8",
     [](const instruction_operands& x) {
       return result_of(_mm512_add_epi8(vector_of(x.a), vector_of(x.b)));
     }},
    {"_mm512_sub_epi8",
     [](const instruction_operands& x) {
       return result_of(_mm512_sub_epi8(vector_of(x.a), vector_of(x.b)));
     }},
    {"_mm512_mask_add_epi8",
     [](const instruction_operands& x) {
       return result_of(
           _mm512_mask_add_epi8(vector_of(x.a), x.mask, vector_of(x.b), vector_of(x.c)));
     }},
    {"_mm512_mask_mov_epi8",
     [](const instruction_operands& x) {
       return result_of(_mm512_mask_mov_epi8(vector_of(x.a), x.mask, vector_of(x.b)));
     }},
    {"_mm512_maskz_mov_epi8",
     [](const instruction_operands& x) {
       return result_of(_mm512_maskz_mov_epi8(x.mask, vector_of(x.a)));
     }},
    {"_mm512_mask_blend_epi8",
     [](const instruction_operands& x) {
       return result_of(_mm512_mask_blend_epi8(x.mask, vector_of(x.a), vector_of(x.b)));
     }},
    {"_mm512_cmpeq_epi8_mask",
     [](const instruction_operands& x) {
       return result_of(_mm512_cmpeq_epi8_mask(vector_of(x.a), vector_of(x.b)));
     }},
    {"_mm512_cmplt_epu8_mask",
     [](const instruction_operands& x) {
       return result_of(_mm512_cmplt_epu8_mask(vector_of(x.a), vector_of(x.b)));
     }},
    {"_mm512_cmpgt_epu8_mask",
     [](const instruction_operands& x) {
       return result_of(_mm512_cmpgt_epu8_mask(vector_of(x.a), vector_of(x.b)));
     }},
    {"_mm512_test_epi8_mask",
     [](const instruction_operands& x) {
       return result_of(_mm512_test_epi8_mask(vector_of(x.a), vector_of(x.b)));
     }},
    {"_mm512_maskz_permutexvar_epi8",
     [](const instruction_operands& x) {
       return result_of(_mm512_maskz_permutexvar_epi8(x.mask, vector_of(x.a), vector_of(x.b)));
     }},
    {"_mm512_maskz_compress_epi8",
     [](const instruction_operands& x) {
       return result_of(_mm512_maskz_compress_epi8(x.mask, vector_of(x.a)));
     }},
};

static_assert(sizeof instruction_cases / sizeof instruction_cases[0] == instruction_case_count);

} // namespace
