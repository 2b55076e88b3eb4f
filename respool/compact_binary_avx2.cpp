// RESPOOL's digit converter with AVX2, 32 bytes at a time, and the line scanner compiled with it.
// This file is compiled for AVX2; the processor is asked before anything here runs.
#include "compact_binary_digits.h"
#include "respool_profile.h"
#include "scan_lines.h"
#include "text_search_avx2.h"

#include <cstdint>
#include <immintrin.h>

namespace {

// 32 zeros and 32 ones: the 32 bytes from 32 - n on keep the low bit of all but the first n.
alignas(64) constexpr char drop_first[64] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Eight hexadecimal digits, stored at `out`, from 32 bytes whose values are the bits of eight
// groups of four, the most significant first.
void compact_eight_groups(__m256i bits, char* out) {
  // Multiplied by 8, 4, 2, 1 and added in pairs, then the pairs added: each 32-bit lane holds the
  // value of its group of four.
  const __m256i halves = _mm256_maddubs_epi16(bits, _mm256_set1_epi32(0x01020408));
  const __m256i values = _mm256_madd_epi16(halves, _mm256_set1_epi16(1));
  // The low byte of each lane's four values to the front of the lane, and each value to its
  // character by a shuffle from the sixteen.
  const __m256i gathered = _mm256_shuffle_epi8(
      values, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                               12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m256i characters =
      _mm256_shuffle_epi8(_mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A',
                                           'B', 'C', 'D', 'E', 'F', '0', '1', '2', '3', '4', '5',
                                           '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'),
                          gathered);
  // The two lanes' four characters side by side.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                   _mm_unpacklo_epi32(_mm256_castsi256_si128(characters),
                                      _mm256_extracti128_si256(characters, 1)));
}

// How many binary digits there are from `digits` on, 32 at a time. Out of line: its constants are
// set up once a long literal, not once every literal.
[[gnu::noinline]] std::size_t count_digits_by_vectors(const char* digits) {
  for (std::size_t counted = 0;; counted += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(digits + counted));
    const __m256i is_digit = _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('0')),
                                             _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('1')));
    const auto digit_mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(is_digit));
    if (digit_mask != 0xFFFFFFFFu) {
      return counted + static_cast<std::size_t>(__builtin_ctz(~digit_mask));
    }
  }
}

// Inlined into the scanner's loop, so that its constants stay in registers from literal to
// literal.
[[gnu::always_inline]] inline std::size_t compact_run(const char* digits, std::size_t count,
                                                      char* out) {
  // Read from up to three bytes before the literal, as though it had zeros there, so that its
  // groups of four from the right begin every four bytes from the left.
  const std::size_t padding = (0 - count) % digits_per_group;
  const char* group = digits - padding;
  const std::size_t groups = (count + padding) / digits_per_group;
  // '0' and '1' differ in the low bit alone.
  __m256i keep = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(drop_first + 32 - padding));
  for (std::size_t done = 0; done < groups; done += 8) {
    compact_eight_groups(
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(group)), keep), out);
    group += 32;
    out += 8;
    keep = _mm256_set1_epi8(1);
  }
  return groups;
}

} // namespace

std::size_t compact_binary_run_avx2(const char* digits, std::size_t count, char* out) {
  return compact_run(digits, count, out);
}

namespace {

struct avx2_path : avx2_text_search,
                   binary_literal_conversion<count_digits_by_vectors, compact_run> {};

} // namespace

void scan_binary_lines_avx2(scan_stream& stream) {
  scan_lines<respool_profile, avx2_path>(stream);
}
