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

// A table of sixteen bytes for a byte shuffle, in each lane.
__m256i table_in_lanes(const char* table) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

// A group's value is read from the byte at its end and the three before it, each of the three by
// a table of its low four bits (a byte shuffle, which gives 0 for a byte of 128 or more): "0" and
// "1" have 0 and 1 there, the prefix's "&" 6, its marker letter 2 in either case, and the zeros
// before a block 0, which weigh as "0" wherever a group reaches them. Three bytes before its
// end, a group of one digit has the byte before its "&", which may be anything; it counts only
// where the byte after it is a digit, which that "&" is not. So the table of the byte three
// before gives all bits but 8 where it is no one, and that of the byte two before gives 8 where
// it is a digit and 4 more where it is a one: the two taken together give both weights.
struct group_value_tables {
  char three_before[16]; // all bits, or all but 8
  char two_before[16];   // 8 where a digit, and 4 more where a one
  char one_before[16];   // 2 where a one, and 0x40 for every byte (characters_at)
};

constexpr group_value_tables value_tables = [] {
  group_value_tables tables{};
  for (std::size_t low_bits = 0; low_bits < 16; ++low_bits) {
    tables.three_before[low_bits] = static_cast<char>(low_bits == 1 ? 0xFF : 0xF7);
    tables.one_before[low_bits] = 0x40;
  }
  tables.two_before['0' & 0x0F] = 8;
  tables.two_before['1' & 0x0F] = 8 | 4;
  tables.one_before['1' & 0x0F] = 0x40 | 2;
  return tables;
}();

struct binary_windows : binary_window_rules<respool_profile>, avx2_kernel {
  // The characters of the group values of the 32 bytes at `from`, each at its group's end, and
  // the output prefix letter at each marker letter. The value's last bit is the byte at the
  // group's end itself, "0" or "1", added with its high bits 0x30; with the 0x40 of the byte
  // before, the sum stays below 128 at a digit, and reaches it at a marker letter (0x42 or
  // 0x62), whose byte before is the "&", before a block too (window_scanner.h). The table of
  // characters takes the sum's low four bits; the sum's high bit picks the prefix letter.
  static __m256i characters_at(const char* from, __m256i bytes) {
    // Each byte `back` bytes before, looked up in `table`.
    const auto looked_up = [from](const char* table, std::ptrdiff_t back) {
      return _mm256_shuffle_epi8(table_in_lanes(table), avx2_window::half_at(from - back));
    };
    const __m256i three_before = looked_up(value_tables.three_before, 3);
    const __m256i two_before = looked_up(value_tables.two_before, 2);
    const __m256i one_before = looked_up(value_tables.one_before, 1);
    const __m256i value = _mm256_add_epi8(
        _mm256_or_si256(_mm256_and_si256(three_before, two_before), one_before), bytes);
    return _mm256_blendv_epi8(_mm256_shuffle_epi8(table_in_lanes(hex_characters), value),
                              _mm256_set1_epi8(prefix_letter), value);
  }

  // A group of four binary digits becomes a hexadecimal digit at the group's end, and every byte
  // that is no digit of a literal is written as it is; then the bytes kept move to the front,
  // eight at a time. A group's value is formed from the bytes at its end and the three before it
  // (characters_at). The bytes before the window are the block's, or those before it, none a digit.
  static char* write_window(const char* bytes, const window_masks& masks, std::size_t count,
                            const window_edges& edges, char* out) {
    const std::uint64_t ends = group_ends(masks, edges.digits_after);
    const std::uint64_t kept = (~masks.literal_digits | ends) & first_bytes(count);
    const avx2_window window = avx2_window::load(bytes);
    const avx2_window characters = {
        {characters_at(bytes, window.halves[0]), characters_at(bytes + 32, window.halves[1])}};
    alignas(32) char converted[window_size];
    // The characters go to every digit of a literal, not only to the group ends: the others are
    // not kept.
    window.with_bytes(masks.literal_digits | masks.prefix_markers, characters).store(converted);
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
