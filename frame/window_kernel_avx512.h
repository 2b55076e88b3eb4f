// The window scanner's kernel with AVX-512 (scan_window.h): a window is one vector, and each test
// gives its mask at once. Included only by translation units compiled for AVX-512 with BW, VBMI
// and VBMI2, and by the tests, which compile it on a model of those instructions.
#pragma once

#include "scan_window.h"

#include <immintrin.h>

namespace {

struct avx512_kernel {
  static __m512i load(const char* bytes) { return _mm512_loadu_si512(bytes); }

  static std::uint64_t bytes_equal(__m512i bytes, char byte) {
    return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(byte));
  }

  // The bytes that are at least `base` and less than `base + count`, as bytes without sign.
  static std::uint64_t bytes_in_range(__m512i bytes, char base, unsigned char count) {
    return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(base)),
                                  _mm512_set1_epi8(static_cast<char>(count)));
  }

  template <const byte_classes& classes>
  static window_bytes classify(const char* bytes) {
    const __m512i window = load(bytes);
    const __m512i folded = _mm512_or_si512(window, _mm512_set1_epi8(0x20));
    window_bytes found;
    found.ampersands = bytes_equal(window, '&');
    found.line_feeds = bytes_equal(window, '\n');
    found.markers = bytes_equal(folded, classes.marker_letter);
    found.digits = bytes_in_range(window, '0', classes.decimal_digits);
    if constexpr (classes.letter_digits > 0) {
      found.digits |= bytes_in_range(folded, 'a', classes.letter_digits);
    }
    return found;
  }

  static std::uint64_t bytes_equal(const char* bytes, char byte) {
    return bytes_equal(load(bytes), byte);
  }

  static line_marks copy_and_mark(const char* from, char* to) {
    const __m512i window = load(from);
    _mm512_storeu_si512(to, window);
    return {bytes_equal(window, '&'), bytes_equal(window, '\n')};
  }

  // The byte of `bytes` that each byte of `sources` names. The zero-masking form with every byte
  // kept is the plain one: GCC 12's plain form starts from an undefined vector, which its own
  // warnings then take for an uninitialized one.
  static __m512i permute_bytes(__m512i sources, __m512i bytes) {
    return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, sources, bytes);
  }

  // Writes the bytes of `bytes` that `kept` holds, side by side from `out` on, and returns the end
  // of what it wrote. Compressed in a register: a compressing store is far slower on some
  // processors.
  static char* write_kept(__m512i bytes, std::uint64_t kept, char* out) {
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, bytes));
    return out + count_ones(kept);
  }
};

} // namespace
