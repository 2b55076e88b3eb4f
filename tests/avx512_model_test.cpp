// The model of the AVX-512 instructions (avx512_model.h) against the processor, where it has them:
// the scanner tests run the AVX-512 kernel on the model on every processor, and are as good as the
// model is. Operands of every byte value in every lane, and random ones whose lanes are often
// equal, so that comparisons and tests find both answers.
#include "avx512_instruction_check.h"
#include "scanner/scanner.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

std::vector<instruction_operands> operands_to_check() {
  std::vector<instruction_operands> all;
  for (unsigned first = 0; first < 256; ++first) {
    instruction_operands x{};
    for (std::size_t i = 0; i < 64; ++i) {
      x.a[i] = static_cast<std::uint8_t>(first + i);
      x.b[i] = static_cast<std::uint8_t>(255 - first - i);
      x.c[i] = static_cast<std::uint8_t>(first + 7 * i);
    }
    for (std::uint64_t mask :
         {std::uint64_t{0}, ~std::uint64_t{0}, std::uint64_t{0x5555555555555555},
          std::uint64_t{0x8000000000000001}}) {
      x.mask = mask;
      all.push_back(x);
    }
  }
  std::mt19937_64 random(2026);
  for (int round = 0; round < 1000; ++round) {
    instruction_operands x{};
    const std::uint64_t same_lanes = random();
    for (std::size_t i = 0; i < 64; ++i) {
      x.a[i] = static_cast<std::uint8_t>(random());
      x.b[i] = (same_lanes >> i & 1) != 0 ? x.a[i] : static_cast<std::uint8_t>(random());
      x.c[i] = static_cast<std::uint8_t>(random());
    }
    x.mask = random();
    all.push_back(x);
  }
  return all;
}

TEST(avx512_model, gives_what_the_processor_gives) {
  if (!runs_here(scan_path::avx512)) {
    GTEST_SKIP() << "this processor has no AVX-512 with BW, VBMI and VBMI2";
  }
  const instruction_case* model = instruction_cases_on_model();
  const instruction_case* processor = instruction_cases_on_processor();
  const std::vector<instruction_operands> all = operands_to_check();
  for (std::size_t i = 0; i < instruction_case_count; ++i) {
    ASSERT_EQ(model[i].instruction, processor[i].instruction);
    for (std::size_t at = 0; at < all.size(); ++at) {
      const instruction_result on_model = model[i].run(all[at]);
      const instruction_result on_processor = processor[i].run(all[at]);
      ASSERT_EQ(std::to_array(on_model.bytes), std::to_array(on_processor.bytes))
          << model[i].instruction << ", operands " << at;
    }
  }
}

} // namespace
