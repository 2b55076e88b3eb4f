// RESPOOL's line scanner with AVX-512, 64 bytes at a time (scan_windows_avx512.h). This file is
// compiled for AVX-512 with VBMI and VBMI2; the processor is asked before anything here runs.
#include "compact_binary_digits.h"
#include "respool_profile.h"
#include "scan_windows_avx512.h"

#include <bit>
#include <cstdint>
#include <immintrin.h>

namespace {

// The characters of the sixteen values, in a vector's first bytes.
alignas(64) constexpr char hex_characters[window_size] = "0123456789ABCDEF";

std::uint64_t binary_digits_of(__m512i bytes) {
  return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('0')) |
         _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('1'));
}

// The last digit of each group of four, counted from the right of its literal: a literal's last
// digit, and every fourth before it within the literal. The marks move four digits, then eight,
// sixteen and thirty-two, over digits of one literal only.
std::uint64_t group_ends_of(std::uint64_t literal_digits) {
  std::uint64_t ends = literal_digits & ~(literal_digits >> 1);
  // The digits from which the next four are in the same literal.
  std::uint64_t reach = literal_digits & literal_digits >> 1 & literal_digits >> 2 &
                        literal_digits >> 3 & literal_digits >> 4;
  for (unsigned shift = digits_per_group; shift < window_size; shift *= 2) {
    ends |= ends >> shift & reach;
    reach &= reach >> shift;
  }
  return ends;
}

// How many binary digits there are from `digits` on, 64 at a time.
[[gnu::noinline]] std::size_t count_digits_by_vectors(const char* digits) {
  for (std::size_t counted = 0;; counted += window_size) {
    const std::uint64_t others = ~binary_digits_of(_mm512_loadu_si512(digits + counted));
    if (others != 0) {
      return counted + static_cast<std::size_t>(__builtin_ctzll(others));
    }
  }
}

struct binary_windows {
  static std::uint64_t digits_of(__m512i bytes) { return binary_digits_of(bytes); }

  // A literal's groups count from its end, so a window is taken only up to a literal that may go
  // on past it, and the next window begins with that literal. The cut is made before any run of
  // digits that reaches the last byte, of a literal or not: that needs no more than the digits,
  // so that the next window's load need not wait for the masks of literals. A window of digits
  // alone is one literal's here, since windows without a literal go out before they are cut:
  // none is taken, and the literal is converted a literal at a time. Whether a run reaches the
  // last byte is as good as random, so the cut is chosen without a branch.
  static std::size_t bytes_to_take(const window_masks& masks, std::size_t count) {
    const std::uint64_t last = std::uint64_t{1} << (count - 1);
    const std::uint64_t others = ~masks.digits & (last - 1);
    const std::size_t before_run = window_size - static_cast<std::size_t>(std::countl_zero(others));
    return (masks.digits & last) != 0 ? before_run : count;
  }

  // A group of four binary digits becomes a hexadecimal digit, and every byte that is no digit of
  // a literal is written as it is. No literal of the window begins before it.
  static char* write_window(__m512i bytes, const window_masks& masks, std::size_t count,
                            char* out) {
    const std::uint64_t literal = masks.literal_digits;
    const std::uint64_t group_ends = group_ends_of(literal);
    // At the last digit of each group, its value: a bit from each of the digits up to three
    // before it, the group's own since the groups count from the right. Before a literal stand
    // its marker letter and an "&", neither of them a one, so only the digit three before can be
    // another literal's: it is the group's when the digit just before the last is.
    const std::uint64_t ones = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('1')) & literal;
    __m512i values = _mm512_maskz_mov_epi8(ones, _mm512_set1_epi8(1));
    values = _mm512_mask_add_epi8(values, ones << 1, values, _mm512_set1_epi8(2));
    values = _mm512_mask_add_epi8(values, ones << 2, values, _mm512_set1_epi8(4));
    values = _mm512_mask_add_epi8(values, ones << 3 & literal << 1, values, _mm512_set1_epi8(8));
    const __m512i characters = permute_bytes(values, _mm512_load_si512(hex_characters));
    const __m512i converted =
        _mm512_mask_blend_epi8(group_ends, shown_bytes<respool_profile>(bytes, masks), characters);
    const std::uint64_t kept = (~literal | group_ends) & first_bytes(count);
    // Compressed in a register: a compressing store is far slower on some processors.
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, converted));
    return out + __builtin_popcountll(kept);
  }
};

// The literals the windows leave, those longer than a window and those that reach the end of a
// block, are converted a literal at a time.
using avx512_path = binary_literal_conversion<count_digits_by_vectors, compact_binary_run_avx2>;

} // namespace

void scan_binary_lines_avx512(scan_stream& stream) {
  scan_lines_by_windows<respool_profile, binary_windows, avx512_path>(stream);
}
