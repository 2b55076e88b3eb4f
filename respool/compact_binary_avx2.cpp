// RESPOOL's line scanner on the AVX2 kernel. This file is compiled for AVX2; the processor is
// asked before anything here runs.
#include "compact_binary_digits.h"
#include "compact_binary_runs.h"
#include "respool_profile.h"
#include "scanner/kernels/avx2.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace {

// The bytes kept of 16 move to the front in two steps: each group of eight has its kept bytes
// moved to its front by one shuffle, and a second moves the second group's up to the end of the
// first's. By the mask of the bytes kept of a group: the shuffle of a first group, which leaves
// the second group's bytes where they are; the shuffle of a second group, in a vector's upper
// half; and the shuffle that then joins the second to the first. Each table's entries are 16
// bytes apart, so that one index serves a group's two.
// A type of this unit's own, so that std::array's members on it are too (mask_bits.h).
struct byte_shuffle {
  char bytes[16];
};
struct kept_shuffles {
  std::array<byte_shuffle, 256> first;
  std::array<byte_shuffle, 256> second;
  std::array<byte_shuffle, 256> joined;
};

alignas(64) constexpr kept_shuffles kept_to_front = [] {
  kept_shuffles shuffles{};
  for (unsigned kept = 0; kept < 256; ++kept) {
    std::size_t count = 0;
    for (unsigned byte = 0; byte < 8; ++byte) {
      if ((kept >> byte & 1) != 0) {
        shuffles.first[kept].bytes[count] = static_cast<char>(byte);
        shuffles.second[kept].bytes[8 + count] = static_cast<char>(8 + byte);
        ++count;
      }
    }
    for (std::size_t byte = 0; byte < 16; ++byte) {
      shuffles.joined[kept].bytes[byte] = static_cast<char>(byte < count ? byte : byte - count + 8);
    }
  }
  return shuffles;
}();

__m128i load_shuffle(const byte_shuffle& shuffle) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle.bytes));
}

__m256i hex_characters_in_lanes() {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(hex_characters)));
}

struct binary_windows : binary_window_rules<respool_profile>, avx2_kernel {
  // Each byte that is a one, as 1, but for the byte before an "&": where a group of one digit
  // ends three bytes after such a byte, the byte before it is no group's. `bytes` are the 32 at
  // `from`.
  static __m256i ones_before_no_ampersand(const char* from, __m256i bytes) {
    return _mm256_and_si256(
        _mm256_andnot_si256(avx2_window::bytes_equal(avx2_window::half_at(from + 1), '&'),
                            avx2_window::bytes_equal(bytes, '1')),
        _mm256_set1_epi8(1));
  }

  // A group of four binary digits becomes a hexadecimal digit at the group's end, and every byte
  // that is no digit of a literal is written as it is; then the bytes kept move to the front,
  // eight at a time. A group's value is formed from the bytes at its end and the three before it,
  // which are its own digits, or its literal's marker letter and "&", neither of them a one, and
  // the byte before the "&", which is taken for none.
  static char* write_window(const char* bytes, const window_masks& masks, std::size_t count,
                            const window_edges& edges, char* out) {
    const std::uint64_t ends = group_ends(masks, edges.digits_after);
    const std::uint64_t kept = (~masks.literal_digits | ends) & first_bytes(count);
    // The bytes before the window are the block's, or the zeros before it. Where no literal goes
    // on into the window, a group reaches back into them only for its prefix, whose marker
    // letter and "&" are no ones, and for the byte before the "&", which is taken for none.
    const char* const before = bytes - 32;
    __m256i ones_before = ones_before_no_ampersand(before, avx2_window::half_at(before));
    const avx2_window window = avx2_window::load(bytes);
    avx2_window characters;
#pragma GCC unroll 2
    for (std::size_t half = 0; half < 2; ++half) {
      const __m256i raw = window.halves[half];
      const __m256i ones = ones_before_no_ampersand(bytes + 32 * half, raw);
      // The 16 bytes before each lane.
      const __m256i lanes_before = _mm256_permute2x128_si256(ones_before, ones, 0x21);
      __m256i value = _mm256_alignr_epi8(ones, lanes_before, 13);
      value = _mm256_add_epi8(value, value);
      value = _mm256_add_epi8(value, _mm256_alignr_epi8(ones, lanes_before, 14));
      value = _mm256_add_epi8(value, value);
      value = _mm256_add_epi8(value, _mm256_alignr_epi8(ones, lanes_before, 15));
      value = _mm256_add_epi8(value, value);
      // A group's end counts whatever follows it.
      value = _mm256_sub_epi8(value, avx2_window::bytes_equal(raw, '1'));
      // Of the bytes changed, the marker letters are those with bit 6 set, the only letters.
      characters.halves[half] =
          _mm256_blendv_epi8(_mm256_shuffle_epi8(hex_characters_in_lanes(), value),
                             _mm256_set1_epi8(prefix_letter), _mm256_add_epi8(raw, raw));
      ones_before = ones;
    }
    alignas(32) char converted[window_size];
    window.with_bytes(ends | masks.prefix_markers, characters).store(converted);
    // The masks of the groups of eight, each a byte in memory (x86 keeps the lowest first), for
    // the tables' indexes.
    unsigned char kept_in_groups[8];
    std::memcpy(kept_in_groups, &kept, sizeof kept);
#pragma GCC unroll 4
    for (std::size_t part = 0; part < 4; ++part) {
      const std::size_t first = kept_in_groups[2 * part];
      const std::size_t second = kept_in_groups[2 * part + 1];
      const __m128i each_to_front =
          _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(converted + 16 * part)),
                           _mm_or_si128(load_shuffle(kept_to_front.first[first]),
                                        load_shuffle(kept_to_front.second[second])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_shuffle_epi8(each_to_front, load_shuffle(kept_to_front.joined[first])));
      out += count_ones(kept >> 16 * part & 0xFFFF);
    }
    return out;
  }

  static void convert_literal(scan_stream& stream);
};

// The sixteen characters of the values of four bits in `values`, the lowest first: each to a byte,
// and each byte to its character by one shuffle.
void write_group_characters_sse(std::uint64_t values, char* out) {
  const __m128i characters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hex_characters));
  const __m128i low_nibbles = _mm_set1_epi8(0x0F);
  const __m128i word = _mm_cvtsi64_si128(static_cast<long long>(values));
  const __m128i groups = _mm_unpacklo_epi8(_mm_and_si128(word, low_nibbles),
                                           _mm_and_si128(_mm_srli_epi16(word, 4), low_nibbles));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(characters, groups));
}

void binary_windows::convert_literal(scan_stream& stream) {
  compact_binary_digits(stream, binary_runs_by_window<avx2_window, write_group_characters_sse>);
}

} // namespace

void scan_binary_windows_avx2(scan_stream& stream) {
  scan_windows<binary_windows>(stream);
}
