// RESPOOL's digit converter with SSSE3, 16 bytes at a time, and the line scanner compiled with it.
// SSE2 alone has neither the byte shuffle nor the multiplication of bytes that this is built on.
// This file is compiled for SSSE3; the processor is asked before anything here runs.
#include "compact_binary_digits.h"
#include "respool_profile.h"
#include "scan_lines.h"
#include "text_search_sse2.h"

#include <cstdint>
#include <cstring>
#include <tmmintrin.h>

namespace {

// 16 zeros and 16 ones: the 16 bytes from 16 - n on keep the low bit of all but the first n.
alignas(32) constexpr char drop_first[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                             1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Four hexadecimal digits, stored at `out`, from 16 bytes whose values are the bits of four
// groups of four, the most significant first.
void compact_four_groups(__m128i bits, char* out) {
  // Multiplied by 8, 4, 2, 1 and added in pairs, then the pairs added: each 32-bit lane holds the
  // value of its group of four.
  const __m128i halves = _mm_maddubs_epi16(bits, _mm_set1_epi32(0x01020408));
  const __m128i values = _mm_madd_epi16(halves, _mm_set1_epi16(1));
  // The low byte of each lane to the front, and each value to its character by a shuffle from
  // the sixteen.
  const __m128i gathered = _mm_shuffle_epi8(
      values, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m128i characters = _mm_shuffle_epi8(
      _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'),
      gathered);
  const auto four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(characters));
  std::memcpy(out, &four, sizeof four);
}

// How many binary digits there are from `digits` on, 16 at a time. Out of line: its constants are
// set up once a long literal, not once every literal.
[[gnu::noinline]] std::size_t count_digits_by_vectors(const char* digits) {
  for (std::size_t counted = 0;; counted += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + counted));
    const __m128i is_digit = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('0')),
                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('1')));
    const auto digit_mask = static_cast<std::uint32_t>(_mm_movemask_epi8(is_digit));
    if (digit_mask != 0xFFFFu) {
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
  __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(drop_first + 16 - padding));
  for (std::size_t done = 0; done < groups; done += 4) {
    compact_four_groups(
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(group)), keep), out);
    group += 16;
    out += 4;
    keep = _mm_set1_epi8(1);
  }
  return groups;
}

} // namespace

std::size_t compact_binary_run_ssse3(const char* digits, std::size_t count, char* out) {
  return compact_run(digits, count, out);
}

namespace {

struct ssse3_path : sse2_text_search,
                    binary_literal_conversion<count_digits_by_vectors, compact_run> {};

} // namespace

void scan_binary_lines_ssse3(scan_stream& stream) {
  scan_lines<respool_profile, ssse3_path>(stream);
}
