// The scanner's searches through the text of a line with AVX2, 32 bytes to a compare. Included
// only by translation units compiled for AVX2.
#pragma once

#include "scan_stream.h"
#include "text_search_scalar.h"

#include <cstdint>
#include <immintrin.h>

namespace {

constexpr std::size_t bytes_before_vectors = 2;

struct avx2_text_search {
  // Which of the 32 bytes are `byte`, a bit each, the first byte in the lowest bit.
  static std::uint32_t bytes_equal(__m256i bytes, char byte) {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(byte))));
  }

  // Every round stores all 32 bytes it loaded: those past the end of the text are written over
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
    for (std::size_t copied = bytes_before_vectors;; copied += 32) {
      __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + copied));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + copied), bytes);
      __m256i stops = _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('&')),
                                      _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n')));
      auto stop_mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(stops));
      if (stop_mask != 0) {
        return copied + static_cast<std::size_t>(__builtin_ctz(stop_mask));
      }
    }
  }

  // 64 bytes a round, stored as they are searched, so that the lines are read once. A line
  // begins after each LF: the LF mask moved up by one bit marks the bytes that begin lines, and
  // the LF in a round's last byte carries into the next round, so that the "&" in the middle of
  // lines are never looked at one by one. Bytes past `end` may match; anything found there is
  // the end.
  static const char* copy_lines(const char* from, const char* end, bool line_starts, char* out) {
    std::uint64_t line_feed_before = line_starts ? 1 : 0;
    for (const char* at = from; at < end; at += 64, out += 64) {
      const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), high);
      std::uint64_t ampersands = bytes_equal(low, '&') | std::uint64_t{bytes_equal(high, '&')}
                                                             << 32;
      std::uint64_t line_feeds = bytes_equal(low, '\n') | std::uint64_t{bytes_equal(high, '\n')}
                                                              << 32;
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
