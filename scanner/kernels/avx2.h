// The window scanner's kernel with AVX2 (window_kernel.h): a window is two vectors of 32 bytes.
// Included only by translation units compiled for AVX2.
#pragma once

#include "scanner/kernels/window_kernel.h"

#include <immintrin.h>

namespace {

struct avx2_window {
  __m256i halves[2];

  // A test is a window of bytes, all ones where the test holds.
  using test = avx2_window;

  static __m256i half_at(const char* bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  }

  static void store_half(char* to, __m256i bytes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
  }

  // All ones in each byte that is `byte`.
  static __m256i bytes_equal(__m256i bytes, char byte) {
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(byte));
  }

  // The 64 bits of `mask` as 64 bytes, all ones where the bit is set: one broadcast of the mask
  // for both halves, each lane of which takes the mask's bytes that are its own to eight bytes
  // each, and each of those tests its own bit.
  static avx2_window bytes_of(std::uint64_t mask) {
    const __m256i copies = _mm256_set1_epi64x(static_cast<long long>(mask));
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201u));
    const auto tested = [&](__m256i spread) {
      return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
    };
    return {{tested(_mm256_shuffle_epi8(copies, _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
                                                                 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                                                                 3, 3, 3, 3, 3, 3, 3, 3))),
             tested(_mm256_shuffle_epi8(copies, _mm256_setr_epi8(4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5,
                                                                 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6,
                                                                 7, 7, 7, 7, 7, 7, 7, 7)))}};
  }

  template <typename half_function>
  avx2_window each_half(half_function change) const {
    return {{change(halves[0]), change(halves[1])}};
  }

  static avx2_window load(const char* bytes) { return {{half_at(bytes), half_at(bytes + 32)}}; }

  void store(char* to) const {
    store_half(to, halves[0]);
    store_half(to + 32, halves[1]);
  }

  // A bit for each byte that is all ones.
  static std::uint64_t mask(const avx2_window& tested) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(tested.halves[0])) |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(tested.halves[1]))} << 32;
  }

  avx2_window operator|(const avx2_window& other) const {
    return {
        {_mm256_or_si256(halves[0], other.halves[0]), _mm256_or_si256(halves[1], other.halves[1])}};
  }

  avx2_window operator&(const avx2_window& other) const {
    return {{_mm256_and_si256(halves[0], other.halves[0]),
             _mm256_and_si256(halves[1], other.halves[1])}};
  }

  avx2_window equal(char byte) const {
    return each_half([byte](__m256i half) { return bytes_equal(half, byte); });
  }

  // Each byte's difference from `base`, without sign, is its own minimum with count - 1.
  avx2_window in_range(char base, unsigned char count) const {
    return each_half([base, count](__m256i half) {
      const __m256i offsets = _mm256_sub_epi8(half, _mm256_set1_epi8(base));
      return _mm256_cmpeq_epi8(
          _mm256_min_epu8(offsets, _mm256_set1_epi8(static_cast<char>(count - 1))), offsets);
    });
  }

  avx2_window with_bits(char bits) const {
    return each_half(
        [bits](__m256i half) { return _mm256_or_si256(half, _mm256_set1_epi8(bits)); });
  }

  // The bytes of `other` where `mask` has their bits, and these elsewhere.
  avx2_window with_bytes(std::uint64_t mask, const avx2_window& other) const {
    const avx2_window chosen = bytes_of(mask);
    return {{_mm256_blendv_epi8(halves[0], other.halves[0], chosen.halves[0]),
             _mm256_blendv_epi8(halves[1], other.halves[1], chosen.halves[1])}};
  }

  avx2_window with_byte(std::uint64_t mask, char byte) const {
    const __m256i each = _mm256_set1_epi8(byte);
    return with_bytes(mask, {{each, each}});
  }
};

using avx2_kernel = window_kernel<avx2_window>;

} // namespace
