// The AVX-512 model against the processor: each instruction the kernel uses, run on the same
// operands by the model (avx512_model.h) and, where the processor has AVX-512, by the processor.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

struct instruction_operands {
  alignas(64) std::array<std::uint8_t, 64> a;
  alignas(64) std::array<std::uint8_t, 64> b;
  alignas(64) std::array<std::uint8_t, 64> c;
  std::uint64_t mask;
};

// A vector's 64 bytes, or a mask's eight, the lowest first, and zeros after them.
using instruction_result = std::array<std::uint8_t, 64>;

struct instruction_case {
  std::string_view instruction;
  instruction_result (*run)(const instruction_operands& operands);
};

// The same cases in the same order, on the model and on the processor. The processor's may run
// only where the processor has AVX-512 with BW, VBMI and VBMI2.
std::span<const instruction_case> instruction_cases_on_model();
std::span<const instruction_case> instruction_cases_on_processor();
