// The window scanner's kernel with AVX2 (scan_window.h): a window is two vectors of 32 bytes.
// Included only by translation units compiled for AVX2.
#pragma once

#include "scan_window.h"

#include <immintrin.h>

namespace {

struct avx2_kernel {
  static __m256i load(const char* bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  }

  static void store(char* to, __m256i bytes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
  }

  // A bit for each byte of the two halves of a window that is all ones.
  static std::uint64_t mask_of(__m256i low, __m256i high) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
  }

  static __m256i bytes_equal(__m256i bytes, char byte) {
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(byte));
  }

  // The bytes that are at least `base` and less than `base + count`: their difference from
  // `base`, without sign, is its own minimum with count - 1.
  static __m256i bytes_in_range(__m256i bytes, char base, unsigned char count) {
    const __m256i offsets = _mm256_sub_epi8(bytes, _mm256_set1_epi8(base));
    return _mm256_cmpeq_epi8(
        _mm256_min_epu8(offsets, _mm256_set1_epi8(static_cast<char>(count - 1))), offsets);
  }

  template <const byte_classes& classes>
  static window_bytes classify(const char* bytes) {
    const __m256i halves[2] = {load(bytes), load(bytes + 32)};
    auto each_half = [&](auto test) { return mask_of(test(halves[0]), test(halves[1])); };
    // Upper-case letters to lower case.
    auto folded = [](__m256i half) { return _mm256_or_si256(half, _mm256_set1_epi8(0x20)); };
    window_bytes found;
    found.ampersands = each_half([](__m256i half) { return bytes_equal(half, '&'); });
    found.line_feeds = each_half([](__m256i half) { return bytes_equal(half, '\n'); });
    found.markers =
        each_half([&](__m256i half) { return bytes_equal(folded(half), classes.marker_letter); });
    found.digits = each_half([&](__m256i half) {
      // Binary digits are the bytes that are '1' with their lowest bit set: two instructions
      // where a range takes three.
      __m256i digits = classes.decimal_digits == 2
                           ? bytes_equal(_mm256_or_si256(half, _mm256_set1_epi8(1)), '1')
                           : bytes_in_range(half, '0', classes.decimal_digits);
      if constexpr (classes.letter_digits > 0) {
        digits = _mm256_or_si256(digits, bytes_in_range(folded(half), 'a', classes.letter_digits));
      }
      return digits;
    });
    return found;
  }

  static std::uint64_t bytes_equal(const char* bytes, char byte) {
    return mask_of(bytes_equal(load(bytes), byte), bytes_equal(load(bytes + 32), byte));
  }

  static line_marks copy_and_mark(const char* from, char* to) {
    const __m256i low = load(from);
    const __m256i high = load(from + 32);
    store(to, low);
    store(to + 32, high);
    return {mask_of(bytes_equal(low, '&'), bytes_equal(high, '&')),
            mask_of(bytes_equal(low, '\n'), bytes_equal(high, '\n'))};
  }

  // The 32 bits of `mask` as 32 bytes, all ones where the bit is set: each lane takes the mask's
  // bytes that are its own to eight bytes each, and each of those tests its own bit.
  static __m256i bytes_of(std::uint32_t mask) {
    const __m256i copies =
        _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(mask)),
                            _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2,
                                             2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201u));
    return _mm256_cmpeq_epi8(_mm256_and_si256(copies, bit), bit);
  }

  // `bytes` with each byte whose bit is set in the low 32 bits of `mask` replaced by `byte`.
  static __m256i with_byte(__m256i bytes, std::uint64_t mask, char byte) {
    return _mm256_blendv_epi8(bytes, _mm256_set1_epi8(byte),
                              bytes_of(static_cast<std::uint32_t>(mask)));
  }
};

} // namespace
