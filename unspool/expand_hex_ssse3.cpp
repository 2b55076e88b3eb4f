// UNSPOOL's digit converter with SSSE3, 16 bytes at a time, and the line scanner compiled with it.
// SSE2 alone has no byte shuffle, which the expansion is built on. This file is compiled for
// SSSE3; the processor is asked before anything here runs.
#include "expand_hex_digits.h"
#include "scan_lines.h"
#include "text_search_sse2.h"
#include "unspool_profile.h"

#include <cstdint>
#include <tmmintrin.h>

namespace {

// The four binary digits of each of four hexadecimal digits, 16 bytes: `spread` copies each of
// the four values to the four bytes of its binary digits.
void expand_four(__m128i values, __m128i spread, char* out) {
  const __m128i copies = _mm_shuffle_epi8(values, spread);
  // Each of the four bytes tests its own bit, the most significant first.
  const __m128i bit = _mm_set1_epi32(0x01020408);
  const __m128i set = _mm_cmpeq_epi8(_mm_and_si128(copies, bit), bit);
  // '0' minus -1 is '1'.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_sub_epi8(_mm_set1_epi8('0'), set));
}

// The digits from `digits` on, 16 at a time. Out of line: its constants are set up once a long
// literal, not once every literal.
[[gnu::noinline]] std::size_t expand_vectors(const char* digits, char* out) {
  const char* digit = digits;
  for (;;) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digit));
    // Comparisons without sign through the minimum: x <= limit exactly when min(x, limit) is x.
    const __m128i decimal = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i is_decimal = _mm_cmpeq_epi8(_mm_min_epu8(decimal, _mm_set1_epi8(9)), decimal);
    const __m128i letter =
        _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    const auto digit_mask =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(is_decimal, is_letter)));
    // The first byte that is no digit; the bit above the mask stops a run of 16.
    const auto count = static_cast<std::size_t>(__builtin_ctz(~digit_mask | 0x10000u));
    // A digit's low four bits are its value, less nine for a letter, the only digits above '9'.
    const __m128i values =
        _mm_add_epi8(_mm_and_si128(bytes, _mm_set1_epi8(0x0F)),
                     _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('9')), _mm_set1_epi8(9)));
    // Up to four digits take one store. Past that, all four fours are written: a branch for
    // each would cost more than the stores, which the output's slack takes.
    expand_four(values, _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3), out);
    if (count > 4) {
      expand_four(values, _mm_setr_epi8(4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7), out + 16);
      expand_four(values, _mm_setr_epi8(8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11),
                  out + 32);
      expand_four(values,
                  _mm_setr_epi8(12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15),
                  out + 48);
    }
    digit += count;
    out += bits_per_hex_digit * count;
    if (count < 16) {
      return static_cast<std::size_t>(digit - digits);
    }
  }
}

constexpr auto expand_run = expand_first_digits_then_vectors<expand_vectors>;

} // namespace

std::size_t expand_hex_run_ssse3(const char* digits, char* out) {
  return expand_run(digits, out);
}

namespace {

struct ssse3_path : sse2_text_search, hex_literal_conversion<expand_run> {};

} // namespace

void scan_hex_lines_ssse3(scan_stream& stream) {
  scan_lines<unspool_profile, ssse3_path>(stream);
}
