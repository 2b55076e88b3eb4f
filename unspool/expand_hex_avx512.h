// UNSPOOL's windows on the AVX-512 kernel. Included by the translation unit of UNSPOOL's AVX-512
// scanner, which is compiled for AVX-512 with BW, VBMI and VBMI2 and runs only where the
// processor has them, and by the tests, which compile it on a model of those instructions.
#pragma once

#include "expand_hex_digits.h"
#include "scanner/kernels/avx512.h"
#include "unspool_profile.h"

#include <cstdint>
#include <immintrin.h>

namespace {

// Which input byte each output byte of a quarter of the window comes from: the 16 bytes of the
// first quarter, each four times. A table, not a vector constant: a vector built at start-up would
// run before the processor is asked. A plain array, not std::array (mask_bits.h).
struct quarter_sources {
  char sources[window_size];
};

alignas(64) constexpr auto first_quarter_sources = [] {
  quarter_sources table{};
  for (std::size_t i = 0; i < window_size; ++i) {
    table.sources[i] = static_cast<char>(i / bits_per_hex_digit);
  }
  return table;
}();

// Of every four output bytes, the first: the one a byte other than a digit keeps.
constexpr std::uint64_t first_of_four = 0x1111111111111111u;

// Tags a digit's value, in the low four bits, so that the output bytes of digits can be told from
// the rest once spread.
constexpr char digit_tag = 0x10;

struct hex_windows : hex_window_rules<unspool_profile>, avx512_kernel {
  // A digit of a literal becomes its four binary digits, and every other byte is written once.
  static char* write_window(const char* bytes, const window_masks& masks, std::size_t count,
                            char* out) {
    const avx512_window loaded = avx512_window::load(bytes);
    const __m512i window = loaded.bytes;
    const __m512i shown = loaded.with_byte(masks.prefix_markers, prefix_letter).bytes;
    // A digit's low four bits are its value, less nine for a letter, the only digits above '9'.
    const __m512i low_bits = _mm512_and_si512(window, _mm512_set1_epi8(0x0F));
    const std::uint64_t letters = _mm512_cmpgt_epu8_mask(window, _mm512_set1_epi8('9'));
    const __m512i values = _mm512_mask_add_epi8(low_bits, letters, low_bits, _mm512_set1_epi8(9));
    const __m512i tagged_digits = _mm512_maskz_mov_epi8(
        masks.literal_digits, _mm512_or_si512(values, _mm512_set1_epi8(digit_tag)));
    // The window scanner inlines this with a whole window's count as a constant, so that whole
    // windows, the common case, take the four quarters with no limit to test.
#pragma GCC unroll 4
    for (std::size_t quarter = 0; quarter * 16 < count; ++quarter) {
      const std::size_t bytes_in_quarter = count - 16 * quarter;
      const std::uint64_t limit =
          bytes_in_quarter < 16 ? (std::uint64_t{1} << (bits_per_hex_digit * bytes_in_quarter)) - 1
                                : ~std::uint64_t{0};
      out = write_quarter(shown, tagged_digits, quarter, limit, out);
    }
    return out;
  }

  // A quarter of the window, 16 bytes, spreads to the 64 bytes of a vector; of those, the ones
  // `limit` holds are written.
  [[gnu::always_inline]] static char* write_quarter(__m512i shown, __m512i tagged_digits,
                                                    std::size_t quarter, std::uint64_t limit,
                                                    char* out) {
    const __m512i sources = _mm512_add_epi8(_mm512_load_si512(first_quarter_sources.sources),
                                            _mm512_set1_epi8(static_cast<char>(16 * quarter)));
    const __m512i spread = permute_bytes(sources, shown);
    const __m512i spread_digits = permute_bytes(sources, tagged_digits);
    const std::uint64_t from_digits =
        _mm512_test_epi8_mask(spread_digits, _mm512_set1_epi8(digit_tag));
    // Each of the four output bytes of a digit tests its own bit, the most significant first.
    const std::uint64_t ones = _mm512_test_epi8_mask(spread_digits, _mm512_set1_epi32(0x01020408));
    const __m512i converted = _mm512_mask_blend_epi8(
        from_digits, spread,
        _mm512_mask_blend_epi8(ones, _mm512_set1_epi8('0'), _mm512_set1_epi8('1')));
    return avx512_window{converted}.write_kept((from_digits | first_of_four) & limit, out);
  }
};

} // namespace
