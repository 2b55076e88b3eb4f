// The AVX-512 instructions that the AVX-512 window kernel uses, in plain C++ and under the names
// of their intrinsics, each as the processor manual describes it: the kernel's own sources compile
// against this model (instruction_model/immintrin.h) and run on every processor, so that the
// tests check the kernel's logic where the processor has no AVX-512. A vector is its 64 bytes in
// the processor's order, the first in the lowest lane, and a mask's bit i is lane i, whatever the
// byte order of the machine the model runs on.
//
// The names are the processor's, reserved ones among them, so that the kernel reads the same
// against the model as against <immintrin.h>; they stay in a namespace of their own, so that a
// test can hold the model beside the real instructions.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace avx512_model {

using __mmask64 = std::uint64_t;

struct __m512i {
  std::array<std::uint8_t, 64> lanes;
};

// The vector whose lane i is lane(i).
template <typename lane_function>
__m512i each_lane(lane_function lane) {
  __m512i result;
  for (std::size_t i = 0; i < result.lanes.size(); ++i) {
    result.lanes[i] = static_cast<std::uint8_t>(lane(i));
  }
  return result;
}

// The mask whose bit i is test(i).
template <typename lane_test>
__mmask64 each_bit(lane_test test) {
  __mmask64 mask = 0;
  for (std::size_t i = 0; i < 64; ++i) {
    mask |= __mmask64{test(i) ? 1u : 0u} << i;
  }
  return mask;
}

constexpr bool holds(__mmask64 mask, std::size_t lane) {
  return (mask >> lane & 1) != 0;
}

inline __m512i _mm512_loadu_si512(const void* from) {
  __m512i result;
  std::memcpy(result.lanes.data(), from, result.lanes.size());
  return result;
}

// The processor faults on an aligned load from an address that is not a multiple of 64; so does
// the model, so that the tests find such a load on every processor.
inline __m512i _mm512_load_si512(const void* from) {
  if (reinterpret_cast<std::uintptr_t>(from) % 64 != 0) {
    std::abort();
  }
  return _mm512_loadu_si512(from);
}

inline void _mm512_storeu_si512(void* to, __m512i vector) {
  std::memcpy(to, vector.lanes.data(), vector.lanes.size());
}

inline __m512i _mm512_set1_epi8(char byte) {
  return each_lane([byte](std::size_t) { return static_cast<std::uint8_t>(byte); });
}

// Each 32-bit element `value`, its lowest byte in the element's first lane.
inline __m512i _mm512_set1_epi32(int value) {
  return each_lane(
      [value](std::size_t i) { return static_cast<std::uint32_t>(value) >> 8 * (i % 4); });
}

inline __m512i _mm512_and_si512(__m512i a, __m512i b) {
  return each_lane([&](std::size_t i) { return a.lanes[i] & b.lanes[i]; });
}

inline __m512i _mm512_or_si512(__m512i a, __m512i b) {
  return each_lane([&](std::size_t i) { return a.lanes[i] | b.lanes[i]; });
}

inline __m512i _mm512_add_epi8(__m512i a, __m512i b) {
  return each_lane([&](std::size_t i) { return a.lanes[i] + b.lanes[i]; });
}

inline __m512i _mm512_sub_epi8(__m512i a, __m512i b) {
  return each_lane([&](std::size_t i) { return a.lanes[i] - b.lanes[i]; });
}

inline __m512i _mm512_mask_add_epi8(__m512i kept, __mmask64 mask, __m512i a, __m512i b) {
  return each_lane(
      [&](std::size_t i) { return holds(mask, i) ? a.lanes[i] + b.lanes[i] : kept.lanes[i]; });
}

inline __m512i _mm512_mask_mov_epi8(__m512i kept, __mmask64 mask, __m512i a) {
  return each_lane([&](std::size_t i) { return holds(mask, i) ? a.lanes[i] : kept.lanes[i]; });
}

inline __m512i _mm512_maskz_mov_epi8(__mmask64 mask, __m512i a) {
  return each_lane([&](std::size_t i) { return holds(mask, i) ? a.lanes[i] : 0; });
}

// Lane i from b where the mask holds it, else from a.
inline __m512i _mm512_mask_blend_epi8(__mmask64 mask, __m512i a, __m512i b) {
  return each_lane([&](std::size_t i) { return holds(mask, i) ? b.lanes[i] : a.lanes[i]; });
}

inline __mmask64 _mm512_cmpeq_epi8_mask(__m512i a, __m512i b) {
  return each_bit([&](std::size_t i) { return a.lanes[i] == b.lanes[i]; });
}

// The comparisons of bytes without sign.
inline __mmask64 _mm512_cmplt_epu8_mask(__m512i a, __m512i b) {
  return each_bit([&](std::size_t i) { return a.lanes[i] < b.lanes[i]; });
}

inline __mmask64 _mm512_cmpgt_epu8_mask(__m512i a, __m512i b) {
  return each_bit([&](std::size_t i) { return a.lanes[i] > b.lanes[i]; });
}

// The lanes whose bytes in a and b have a bit in common.
inline __mmask64 _mm512_test_epi8_mask(__m512i a, __m512i b) {
  return each_bit([&](std::size_t i) { return (a.lanes[i] & b.lanes[i]) != 0; });
}

// Lane i is the lane of a that the low six bits of lane i of `indices` name, where the mask holds
// lane i, else zero.
inline __m512i _mm512_maskz_permutexvar_epi8(__mmask64 mask, __m512i indices, __m512i a) {
  return each_lane(
      [&](std::size_t i) { return holds(mask, i) ? a.lanes[indices.lanes[i] % 64] : 0; });
}

// The lanes of a that the mask holds, side by side from the first lane on, then zeros.
inline __m512i _mm512_maskz_compress_epi8(__mmask64 mask, __m512i a) {
  __m512i result{};
  std::size_t next = 0;
  for (std::size_t i = 0; i < a.lanes.size(); ++i) {
    if (holds(mask, i)) {
      result.lanes[next++] = a.lanes[i];
    }
  }
  return result;
}

} // namespace avx512_model
