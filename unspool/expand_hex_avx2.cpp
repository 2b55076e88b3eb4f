// UNSPOOL's line scanner on the AVX2 kernel. This file is compiled for AVX2; the processor is
// asked before anything here runs.
#include "expand_hex_digits.h"
#include "scanner/kernels/avx2.h"
#include "unspool_profile.h"

#include <array>
#include <cstdint>
#include <immintrin.h>

namespace {

// How the eight bytes of a group of the window spread to the up to 32 bytes they are written as,
// by the mask of the group's literal digits. A shuffle takes each output byte from a lane of 16:
// the group's bytes as shown, and after them their digit characters. The digit character of a
// hexadecimal digit is '0' plus its value, so that its low four bits are the value; each of its
// four output bytes keeps '0' and its own bit of those (`keep`), and is then at most '1' (`most`).
// Every other byte is kept whole. Each of the three is a table of its own, rows of 32 bytes, in
// one object, so that a group's mask times 32 is the offset of its row in all three, one
// address each from one register. Plain arrays, not std::array (mask_bits.h).
constexpr std::size_t expansion_row = 32;

struct group_expansion_tables {
  alignas(64) char sources[256][expansion_row];
  alignas(64) char keep[256][expansion_row];
  alignas(64) char most[256][expansion_row];
};

alignas(64) constexpr group_expansion_tables group_expansions = [] {
  group_expansion_tables tables{};
  for (unsigned digits = 0; digits < 256; ++digits) {
    std::size_t out = 0;
    for (unsigned byte = 0; byte < 8; ++byte) {
      if ((digits >> byte & 1) == 0) {
        tables.sources[digits][out] = static_cast<char>(byte);
        tables.keep[digits][out] = tables.most[digits][out] = static_cast<char>(0xFF);
        ++out;
        continue;
      }
      for (unsigned bit = 0; bit < bits_per_hex_digit; ++bit, ++out) {
        tables.sources[digits][out] = static_cast<char>(8 + byte);
        tables.keep[digits][out] = static_cast<char>('0' | 8 >> bit);
        tables.most[digits][out] = '1';
      }
    }
  }
  return tables;
}();

// The offset of a group's rows in the tables: its byte of `digits` times the row's size, rotated
// there and masked at once, in place of taking the byte out and multiplying it; a rotation leaves
// `digits` as it is, so that each group's takes one instruction and the mask. Its bits are the
// byte's, so that it counts the group's digits too.
template <std::size_t group>
constexpr std::uint64_t expansion_offset(std::uint64_t digits) {
  constexpr unsigned row_shift = 5;
  static_assert(std::size_t{1} << row_shift == expansion_row);
  constexpr std::uint64_t row_bits = std::uint64_t{0xFF} << row_shift;
  constexpr unsigned right = (8 * group + 64 - row_shift) % 64;
  return (digits >> right | digits << (64 - right)) & row_bits;
}

struct hex_windows : hex_window_rules<unspool_profile>, avx2_kernel {
  // Each group of eight bytes takes one shuffle, and a store of 32 bytes of which the next group's
  // writes over those past the group's own.
  // The window scanner inlines this with a whole window's count as a constant, so that the limit
  // tests below leave the common case.
  static char* write_window(const char* bytes, const window_masks& masks, std::size_t count,
                            char* out) {
    const std::uint64_t digits = masks.literal_digits & first_bytes(count);
    const avx2_window window = avx2_window::load(bytes);
    const avx2_window shown = window.with_byte(masks.prefix_markers, prefix_letter);
    const auto write_half = [&]<std::size_t half>() {
      const __m256i raw = window.halves[half];
      // A digit's low four bits are its value, less nine for a letter, the only digits above '9'.
      // Of a character only those four bits and the two of '0' are kept, and adding nine to a
      // letter carries out of none of them.
      const __m256i characters = _mm256_or_si256(
          _mm256_add_epi8(raw, _mm256_and_si256(_mm256_cmpgt_epi8(raw, _mm256_set1_epi8('9')),
                                                _mm256_set1_epi8(9))),
          _mm256_set1_epi8('0'));
      // Each lane of these holds two groups' bytes and characters: the first lane groups 0 and 1
      // of the half, the second groups 2 and 3.
      const __m256i even_groups = _mm256_unpacklo_epi64(shown.halves[half], characters);
      const __m256i odd_groups = _mm256_unpackhi_epi64(shown.halves[half], characters);
      // False once the window's count is written.
      const auto write_group = [&]<std::size_t in_half>() {
        constexpr std::size_t group = 4 * half + in_half;
        if (8 * group >= count) {
          return false;
        }
        const __m256i pairs = in_half % 2 == 0 ? even_groups : odd_groups;
        const __m256i lanes = in_half < 2 ? _mm256_permute2x128_si256(pairs, pairs, 0x00)
                                          : _mm256_permute2x128_si256(pairs, pairs, 0x11);
        const std::uint64_t offset = expansion_offset<group>(digits);
        const char* sources = &group_expansions.sources[0][0] + offset;
        const char* keep = &group_expansions.keep[0][0] + offset;
        const char* most = &group_expansions.most[0][0] + offset;
        const __m256i spread = _mm256_shuffle_epi8(lanes, avx2_window::half_at(sources));
        avx2_window::store_half(
            out, _mm256_min_epu8(_mm256_and_si256(spread, avx2_window::half_at(keep)),
                                 avx2_window::half_at(most)));
        const std::size_t in_group = count - 8 * group >= 8 ? 8 : count - 8 * group;
        out += in_group + (bits_per_hex_digit - 1) * static_cast<std::size_t>(count_ones(offset));
        return true;
      };
      return write_group.template operator()<0>() && write_group.template operator()<1>() &&
             write_group.template operator()<2>() && write_group.template operator()<3>();
    };
    if (write_half.template operator()<0>()) {
      write_half.template operator()<1>();
    }
    return out;
  }
};

} // namespace

void scan_hex_windows_avx2(scan_stream& stream) {
  scan_windows<hex_windows>(stream);
}
