// RESPOOL's line scanner on the AVX2 kernel. This file is compiled for AVX2; the processor is
// asked before anything here runs.
#include "compact_binary_digits.h"
#include "respool_profile.h"
#include "window_kernel_avx2.h"

#include <array>
#include <cstdint>
#include <immintrin.h>

namespace {

// For each mask of the bytes kept of a group of eight, the shuffle that moves them to the front.
// A type of this unit's own, so that std::array's members on it are too (mask_bits.h).
struct group_shuffle {
  char sources[8];
};

alignas(64) constexpr auto kept_to_front = [] {
  std::array<group_shuffle, 256> shuffles{};
  for (unsigned kept = 0; kept < 256; ++kept) {
    std::size_t out = 0;
    for (unsigned byte = 0; byte < 8; ++byte) {
      if ((kept >> byte & 1) != 0) {
        shuffles[kept].sources[out++] = static_cast<char>(byte);
      }
    }
  }
  return shuffles;
}();

struct binary_windows : binary_window_rules<respool_profile>, avx2_kernel {
  // A group of four binary digits becomes a hexadecimal digit at the group's end, and every byte
  // that is no digit of a literal is written as it is; then the bytes kept move to the front,
  // eight at a time.
  static char* write_window(const char* bytes, const window_masks& masks, std::size_t count,
                            char* out) {
    const window_groups groups = groups_of(masks, bytes_equal(bytes, '1'), count);
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i inner[2] = {
        _mm256_and_si256(bytes_of(static_cast<std::uint32_t>(groups.inner_ones)), one),
        _mm256_and_si256(bytes_of(static_cast<std::uint32_t>(groups.inner_ones >> 32)), one)};
    alignas(32) char converted[window_size];
#pragma GCC unroll 2
    for (std::size_t half = 0; half < 2; ++half) {
      const __m256i raw = load(bytes + 32 * half);
      const __m256i ends = bytes_of(static_cast<std::uint32_t>(groups.ends >> 32 * half));
      // The 16 bytes before each lane, for the inner ones one, two and three bytes before each
      // byte: none before the window.
      const __m256i before = half == 0 ? _mm256_permute2x128_si256(inner[0], inner[0], 0x08)
                                       : _mm256_permute2x128_si256(inner[0], inner[1], 0x21);
      const __m256i three_before = _mm256_alignr_epi8(inner[half], before, 13);
      __m256i value = _mm256_add_epi8(three_before, three_before);
      value = _mm256_add_epi8(value, _mm256_alignr_epi8(inner[half], before, 14));
      value = _mm256_add_epi8(value, value);
      value = _mm256_add_epi8(value, _mm256_alignr_epi8(inner[half], before, 15));
      value = _mm256_add_epi8(value, value);
      // A group's end is '0' or '1', its own bit.
      value = _mm256_add_epi8(value, _mm256_and_si256(_mm256_and_si256(raw, one), ends));
      const __m256i characters =
          _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(
                                  reinterpret_cast<const __m128i*>(hex_characters))),
                              value);
      const __m256i shown = with_byte(raw, masks.prefix_markers >> 32 * half, prefix_letter);
      store(converted + 32 * half, _mm256_blendv_epi8(shown, characters, ends));
    }
#pragma GCC unroll 8
    for (std::size_t group = 0; group < 8; ++group) {
      const auto kept = static_cast<unsigned>(groups.kept >> 8 * group & 0xFF);
      const __m128i moved = _mm_shuffle_epi8(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(converted + 8 * group)),
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kept_to_front[kept].sources)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), moved);
      out += count_ones(kept);
    }
    return out;
  }
};

} // namespace

void scan_binary_windows_avx2(scan_stream& stream) {
  scan_windows<binary_windows>(stream);
}
