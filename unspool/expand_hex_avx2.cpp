// UNSPOOL's digit converter with AVX2, 32 bytes at a time, and the line scanner compiled with it.
// This file is compiled for AVX2; the processor is asked before anything here runs.
#include "expand_hex_digits.h"
#include "scan_lines.h"
#include "text_search_avx2.h"
#include "unspool_profile.h"

#include <cstdint>
#include <immintrin.h>

namespace {

// The four binary digits of eight hexadecimal ones, 32 bytes from the values in the low eight
// bytes of each lane.
void expand_eight(__m256i values, char* out) {
  // A shuffle within each lane copies every value to the four bytes of its binary digits: the
  // low lane takes the first four values, the high lane the next four.
  const __m256i copies =
      _mm256_shuffle_epi8(values, _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                                   4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7));
  // Each of the four bytes tests its own bit, the most significant first.
  const __m256i bit = _mm256_set1_epi32(0x01020408);
  const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(copies, bit), bit);
  // '0' minus -1 is '1'.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_sub_epi8(_mm256_set1_epi8('0'), set));
}

// The digits from `digits` on, 32 at a time. Out of line: its constants are set up once a long
// literal, not once every literal.
[[gnu::noinline]] std::size_t expand_vectors(const char* digits, char* out) {
  const char* digit = digits;
  for (;;) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(digit));
    // Comparisons without sign through the minimum: x <= limit exactly when min(x, limit) is x.
    const __m256i decimal = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    const __m256i is_decimal =
        _mm256_cmpeq_epi8(_mm256_min_epu8(decimal, _mm256_set1_epi8(9)), decimal);
    const __m256i letter =
        _mm256_sub_epi8(_mm256_or_si256(bytes, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i is_letter =
        _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
    const auto digit_mask =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(is_decimal, is_letter)));
    // The first byte that is no digit; the bit above the mask stops a run of 32.
    const auto count = static_cast<std::size_t>(__builtin_ctzll(~std::uint64_t{digit_mask}));
    // A digit's low four bits are its value, less nine for a letter, the only digits above '9'.
    const __m256i values = _mm256_add_epi8(
        _mm256_and_si256(bytes, _mm256_set1_epi8(0x0F)),
        _mm256_and_si256(_mm256_cmpgt_epi8(bytes, _mm256_set1_epi8('9')), _mm256_set1_epi8(9)));
    // Up to eight digits take one store. Past that, all four eights are written: a branch for
    // each would cost more than the stores, which the output's slack takes.
    expand_eight(_mm256_permute4x64_epi64(values, 0x00), out);
    if (count > 8) {
      expand_eight(_mm256_permute4x64_epi64(values, 0x55), out + 32);
      expand_eight(_mm256_permute4x64_epi64(values, 0xAA), out + 64);
      expand_eight(_mm256_permute4x64_epi64(values, 0xFF), out + 96);
    }
    digit += count;
    out += bits_per_hex_digit * count;
    if (count < 32) {
      return static_cast<std::size_t>(digit - digits);
    }
  }
}

constexpr auto expand_run = expand_first_digits_then_vectors<expand_vectors>;

} // namespace

std::size_t expand_hex_run_avx2(const char* digits, char* out) {
  return expand_run(digits, out);
}

namespace {

struct avx2_path : avx2_text_search, hex_literal_conversion<expand_run> {};

} // namespace

void scan_hex_lines_avx2(scan_stream& stream) {
  scan_lines<unspool_profile, avx2_path>(stream);
}
