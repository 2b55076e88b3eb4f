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
// Every other byte is kept whole. Plain arrays, not std::array (mask_bits.h).
struct group_expansion {
  alignas(32) char sources[32];
  alignas(32) char keep[32];
  alignas(32) char most[32];
};

alignas(64) constexpr auto group_expansions = [] {
  std::array<group_expansion, 256> expansions{};
  for (unsigned digits = 0; digits < 256; ++digits) {
    group_expansion& expansion = expansions[digits];
    std::size_t out = 0;
    for (unsigned byte = 0; byte < 8; ++byte) {
      if ((digits >> byte & 1) == 0) {
        expansion.sources[out] = static_cast<char>(byte);
        expansion.keep[out] = expansion.most[out] = static_cast<char>(0xFF);
        ++out;
        continue;
      }
      for (unsigned bit = 0; bit < bits_per_hex_digit; ++bit, ++out) {
        expansion.sources[out] = static_cast<char>(8 + byte);
        expansion.keep[out] = static_cast<char>('0' | 8 >> bit);
        expansion.most[out] = '1';
      }
    }
  }
  return expansions;
}();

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
#pragma GCC unroll 2
    for (std::size_t half = 0; half < 2; ++half) {
      const __m256i raw = window.halves[half];
      // A digit's low four bits are its value, less nine for a letter, the only digits above '9'.
      const __m256i characters = _mm256_or_si256(
          _mm256_add_epi8(
              _mm256_and_si256(raw, _mm256_set1_epi8(0x0F)),
              _mm256_and_si256(_mm256_cmpgt_epi8(raw, _mm256_set1_epi8('9')), _mm256_set1_epi8(9))),
          _mm256_set1_epi8('0'));
      // Each lane of these holds two groups' bytes and characters: the first lane groups 0 and 1
      // of the half, the second groups 2 and 3.
      const __m256i even_groups = _mm256_unpacklo_epi64(shown.halves[half], characters);
      const __m256i odd_groups = _mm256_unpackhi_epi64(shown.halves[half], characters);
#pragma GCC unroll 4
      for (std::size_t in_half = 0; in_half < 4; ++in_half) {
        const std::size_t group = 4 * half + in_half;
        if (8 * group >= count) {
          return out;
        }
        const __m256i pairs = in_half % 2 == 0 ? even_groups : odd_groups;
        const __m256i lanes = in_half < 2 ? _mm256_permute2x128_si256(pairs, pairs, 0x00)
                                          : _mm256_permute2x128_si256(pairs, pairs, 0x11);
        const auto group_digits = static_cast<unsigned>(digits >> 8 * group & 0xFF);
        const group_expansion& expansion = group_expansions[group_digits];
        const __m256i spread = _mm256_shuffle_epi8(lanes, avx2_window::half_at(expansion.sources));
        avx2_window::store_half(
            out, _mm256_min_epu8(_mm256_and_si256(spread, avx2_window::half_at(expansion.keep)),
                                 avx2_window::half_at(expansion.most)));
        const std::size_t in_group = count - 8 * group >= 8 ? 8 : count - 8 * group;
        out += in_group +
               (bits_per_hex_digit - 1) * static_cast<std::size_t>(count_ones(group_digits));
      }
    }
    return out;
  }
};

} // namespace

void scan_hex_windows_avx2(scan_stream& stream) {
  scan_windows<hex_windows>(stream);
}
