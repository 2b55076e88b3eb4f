// The AVX-512 model against the processor: each instruction the kernel uses, run on the same
// operands by the model (avx512_model.h) and, where the processor has AVX-512, by the processor.
// Plain arrays: the unit of the processor's cases is compiled for AVX-512, and the members of
// std::array and std::span are library functions of external linkage, which a build without
// inlining would leave out of line there, for the whole test program to pick up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct instruction_operands {
  alignas(64) std::uint8_t a[64];
  alignas(64) std::uint8_t b[64];
  alignas(64) std::uint8_t c[64];
  std::uint64_t mask;
};

// A vector's 64 bytes, or a mask's eight, the lowest first, and zeros after them.
struct instruction_result {
  std::uint8_t bytes[64];
};

struct instruction_case {
  std::string_view instruction;
  instruction_result (*run)(const instruction_operands& operands);
};

// The same cases in the same order, on the model and on the processor, `instruction_case_count`
// of them. The processor's may run only where the processor has AVX-512 with BW, VBMI and VBMI2.
constexpr std::size_t instruction_case_count = 17;
const instruction_case* instruction_cases_on_model();
const instruction_case* instruction_cases_on_processor();
