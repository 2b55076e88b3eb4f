// The scanner's searches through the text of a line with SSE2, 16 bytes to a compare. Included
// only by translation units of a vector path.
#pragma once

#include "scan_stream.h"
#include "text_search_scalar.h"

#include <cstdint>
#include <emmintrin.h>

namespace {

constexpr std::size_t bytes_before_vectors = 2;

struct sse2_text_search {
  // Which of the 16 bytes are `byte`, a bit each, the first byte in the lowest bit.
  static std::uint64_t bytes_equal(__m128i bytes, char byte) {
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte))));
  }

  // Every round stores all 16 bytes it loaded: those past the end of the text are written over
  // by what comes next, within the output's slack. Text between literals is short, so one round
  // is the common case.
  static std::size_t copy_text(const char* text, char* out) {
    // The first bytes one at a time, for the reason the digit converters take their first digits
    // so: the text between two literals is mostly a comma.
#pragma GCC unroll 4
    for (std::size_t i = 0; i < bytes_before_vectors; ++i) {
      if (ends_text[static_cast<unsigned char>(text[i])]) {
        return i;
      }
      out[i] = text[i];
    }
    for (std::size_t copied = bytes_before_vectors;; copied += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + copied));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + copied), bytes);
      __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')),
                                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
      auto stop_mask = static_cast<std::uint32_t>(_mm_movemask_epi8(stops));
      if (stop_mask != 0) {
        return copied + static_cast<std::size_t>(__builtin_ctz(stop_mask));
      }
    }
  }

  // 64 bytes a round, stored as they are searched, as the AVX2 search does it
  // (text_search_avx2.h).
  static const char* copy_lines(const char* from, const char* end, bool line_starts, char* out) {
    std::uint64_t line_feed_before = line_starts ? 1 : 0;
    for (const char* at = from; at < end; at += 64, out += 64) {
      std::uint64_t ampersands = 0;
      std::uint64_t line_feeds = 0;
      for (int quarter = 0; quarter < 4; ++quarter) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * quarter));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * quarter), bytes);
        ampersands |= bytes_equal(bytes, '&') << 16 * quarter;
        line_feeds |= bytes_equal(bytes, '\n') << 16 * quarter;
      }
      std::uint64_t found = ampersands & (line_feeds << 1 | line_feed_before);
      if (found != 0) {
        const char* ampersand = at + __builtin_ctzll(found);
        return ampersand < end ? ampersand : end;
      }
      line_feed_before = line_feeds >> 63;
    }
    return end;
  }
};

} // namespace
