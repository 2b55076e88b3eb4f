// The window scanner's kernel with AVX-512 (window_kernel.h): a window is one vector, and each
// test gives its mask at once. Included only by translation units compiled for AVX-512 with BW,
// VBMI and VBMI2, and by the tests, which compile it on a model of those instructions.
#pragma once

#include "scanner/kernels/window_kernel.h"

#include <immintrin.h>

namespace {

struct avx512_window {
  __m512i bytes;

  // A test is its mask at once.
  using test = std::uint64_t;
  static std::uint64_t mask(std::uint64_t tested) { return tested; }

  static avx512_window load(const char* from) { return {_mm512_loadu_si512(from)}; }

  void store(char* to) const { _mm512_storeu_si512(to, bytes); }

  std::uint64_t equal(char byte) const {
    return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(byte));
  }

  std::uint64_t in_range(char base, unsigned char count) const {
    return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(base)),
                                  _mm512_set1_epi8(static_cast<char>(count)));
  }

  avx512_window with_bits(char bits) const {
    return {_mm512_or_si512(bytes, _mm512_set1_epi8(bits))};
  }

  // The bytes of `other` where `mask` has their bits, and these elsewhere.
  avx512_window with_bytes(std::uint64_t mask, const avx512_window& other) const {
    return {_mm512_mask_blend_epi8(mask, bytes, other.bytes)};
  }

  avx512_window with_byte(std::uint64_t mask, char byte) const {
    return {_mm512_mask_mov_epi8(bytes, mask, _mm512_set1_epi8(byte))};
  }

  // Writes the bytes that `kept` holds, side by side from `out` on, and returns the end of what
  // it wrote. Compressed in a register: a compressing store is far slower on some processors.
  char* write_kept(std::uint64_t kept, char* out) const {
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, bytes));
    return out + count_ones(kept);
  }
};

// The byte of `bytes` that each byte of `sources` names. The zero-masking form with every byte
// kept is the plain one: GCC 12's plain form starts from an undefined vector, which its own
// warnings then take for an uninitialized one.
__m512i permute_bytes(__m512i sources, __m512i bytes) {
  return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, sources, bytes);
}

using avx512_kernel = window_kernel<avx512_window>;

} // namespace
