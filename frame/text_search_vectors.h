// The scanner's searches through the text of a line a vector at a time, over the lanes of one
// instruction set (text_search_sse2.h, text_search_avx2.h). Lanes are a type with
//
//   static constexpr std::size_t width;  // bytes to a vector, at most 32 and a divisor of 64
//   static std::uint32_t copy_stops(const char* from, char* to);
//     Copies `width` bytes, and returns which of them are "&" or LF, a bit each, the first byte
//     in the lowest bit.
//   static void copy_and_find(const char* from, char* to, std::uint32_t& ampersands,
//                             std::uint32_t& line_feeds);
//     Copies `width` bytes, and gives which of them are "&" and which are LF.
//
// Included only by translation units of a vector path, each compiled for its instruction set.
#pragma once

#include "scan_stream.h"
#include "text_search_scalar.h"

#include <cstdint>

namespace {

template <typename lanes>
struct vector_text_search {
  static_assert(64 % lanes::width == 0);

  // The first bytes one at a time, for the reason the digit converters take their first digits
  // so: the text between two literals is mostly a comma.
  static constexpr std::size_t bytes_before_vectors = 2;

  // Every round stores all the bytes it loaded: those past the end of the text are written over
  // by what comes next, within the output's slack. Text between literals is short, so one round
  // is the common case.
  static std::size_t copy_text(const char* text, char* out) {
#pragma GCC unroll 4
    for (std::size_t i = 0; i < bytes_before_vectors; ++i) {
      if (ends_text[static_cast<unsigned char>(text[i])]) {
        return i;
      }
      out[i] = text[i];
    }
    for (std::size_t copied = bytes_before_vectors;; copied += lanes::width) {
      std::uint32_t stops = lanes::copy_stops(text + copied, out + copied);
      if (stops != 0) {
        return copied + static_cast<std::size_t>(__builtin_ctz(stops));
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
      std::uint64_t ampersands = 0;
      std::uint64_t line_feeds = 0;
#pragma GCC unroll 4
      for (std::size_t part = 0; part < 64; part += lanes::width) {
        std::uint32_t part_ampersands;
        std::uint32_t part_line_feeds;
        lanes::copy_and_find(at + part, out + part, part_ampersands, part_line_feeds);
        ampersands |= std::uint64_t{part_ampersands} << part;
        line_feeds |= std::uint64_t{part_line_feeds} << part;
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
