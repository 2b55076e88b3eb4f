// The scanner's searches through the text of a line with SSE2, 16 bytes to a compare. Included
// only by translation units of a vector path.
#pragma once

#include "text_search_vectors.h"

#include <cstdint>
#include <emmintrin.h>

namespace {

struct sse2_lanes {
  static constexpr std::size_t width = 16;

  static std::uint32_t bytes_equal(__m128i bytes, char byte) {
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte))));
  }

  static __m128i copy(const char* from, char* to) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
    return bytes;
  }

  static std::uint32_t copy_stops(const char* from, char* to) {
    __m128i bytes = copy(from, to);
    __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')),
                                 _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(stops));
  }

  static void copy_and_find(const char* from, char* to, std::uint32_t& ampersands,
                            std::uint32_t& line_feeds) {
    __m128i bytes = copy(from, to);
    ampersands = bytes_equal(bytes, '&');
    line_feeds = bytes_equal(bytes, '\n');
  }
};

using sse2_text_search = vector_text_search<sse2_lanes>;

} // namespace
