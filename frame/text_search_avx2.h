// The scanner's searches through the text of a line with AVX2, 32 bytes to a compare. Included
// only by translation units compiled for AVX2.
#pragma once

#include "text_search_vectors.h"

#include <cstdint>
#include <immintrin.h>

namespace {

struct avx2_lanes {
  static constexpr std::size_t width = 32;

  static std::uint32_t bytes_equal(__m256i bytes, char byte) {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(byte))));
  }

  static __m256i copy(const char* from, char* to) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
    return bytes;
  }

  static std::uint32_t copy_stops(const char* from, char* to) {
    __m256i bytes = copy(from, to);
    __m256i stops = _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('&')),
                                    _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n')));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(stops));
  }

  static void copy_and_find(const char* from, char* to, std::uint32_t& ampersands,
                            std::uint32_t& line_feeds) {
    __m256i bytes = copy(from, to);
    ampersands = bytes_equal(bytes, '&');
    line_feeds = bytes_equal(bytes, '\n');
  }
};

using avx2_text_search = vector_text_search<avx2_lanes>;

} // namespace
