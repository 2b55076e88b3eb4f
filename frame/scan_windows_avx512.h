// The line scanner of the AVX-512 paths: the input taken 64 bytes at a time, a bit of a mask for
// each byte, with no branch for a line or a literal. The masks say which lines are processed,
// where their literal prefixes are and which bytes are digits of a literal, and a window's
// conversion is written from them at once. What one window leaves the next, a bit for each fact,
// carries across windows and blocks alike.
//
// A line is the bytes up to and including the next LF, as for the scanner a byte at a time
// (scan_lines.h), whose result this is byte for byte. A converter is a type with
//
//   static std::uint64_t digits_of(__m512i bytes);
//     Which bytes are digits of the program's literals.
//   static std::size_t bytes_to_take(const window_masks& masks, std::size_t count);
//     How many of the window's first `count` bytes to convert now; 0 has the literal at the start
//     of the window converted a literal at a time, by the path's convert_in_block or
//     convert_digits (scan_lines.h).
//   static char* write_window(__m512i bytes, const window_masks& masks, std::size_t count,
//                             char* out);
//     Writes the conversion of the window's first `count` bytes, and returns the end of what it
//     wrote. The masks may hold bytes past them, which it leaves out. It may store up to 63
//     bytes past that end.
//
// Included only by translation units compiled for AVX-512 with VBMI and VBMI2, which have AVX2.
#pragma once

#include "frame.h"
#include "scan_lines.h"
#include "scan_stream.h"
#include "text_search_avx2.h"

#include <cstdint>
#include <immintrin.h>

namespace {

constexpr std::size_t window_size = 64;

// The masks of one window, a bit for each byte, the first byte in the lowest bit.
struct window_masks {
  std::uint64_t digits;         // the bytes that are digits, of literals or not
  std::uint64_t literal_digits; // the digits of literals
  std::uint64_t prefix_markers; // the marker letters of literal prefixes in processed lines
  std::uint64_t ampersands;     // every "&"
  std::uint64_t line_feeds;     // every LF
  std::uint64_t line_prefixes;  // each "&" that begins a line
  std::uint64_t processed;      // the bytes of processed lines from the marker letter to the LF
};

// What a window leaves the next: each says whether the byte before the window
struct window_carry {
  std::uint64_t line_end = 1;      // is an LF, or the input begins there
  std::uint64_t line_prefix = 0;   // is an "&" that begins a line
  std::uint64_t ampersand = 0;     // is an "&"
  std::uint64_t processed = 0;     // belongs to a processed line, and is not its LF
  std::uint64_t digits_follow = 0; // is the marker letter of a prefix or a digit of a literal
};

// The byte of `bytes` that each byte of `sources` names. The zero-masking form with every byte
// kept is the plain one: GCC 12's plain form starts from an undefined vector, which its own
// warnings then take for an uninitialized one.
inline __m512i permute_bytes(__m512i sources, __m512i bytes) {
  return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, sources, bytes);
}

// The masks of the window `bytes`, whose digits are `digits`. Each fact of a byte depends on
// those before it alone: the bits past the window's end, whatever they are, change none below.
template <const tool_profile& profile>
window_masks classify_window(__m512i bytes, std::uint64_t digits, const window_carry& carry) {
  constexpr char lower_marker = profile.marker_letter | 0x20;
  window_masks masks;
  masks.ampersands = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('&'));
  masks.line_feeds = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
  const std::uint64_t markers = _mm512_cmpeq_epi8_mask(
      _mm512_or_si512(bytes, _mm512_set1_epi8(0x20)), _mm512_set1_epi8(lower_marker));
  masks.line_prefixes = masks.ampersands & (masks.line_feeds << 1 | carry.line_end);
  // A processed line runs from its prefix's marker letter to the byte before its LF. Adding the
  // bit of a run's first byte carries through the run and clears it, so that what the sum
  // clears is the run; the same holds for the digits of a literal below.
  const std::uint64_t line_markers = markers & (masks.line_prefixes << 1 | carry.line_prefix);
  const std::uint64_t not_line_feeds = ~masks.line_feeds;
  masks.processed = not_line_feeds & ~(not_line_feeds + (line_markers | carry.processed));
  masks.prefix_markers = markers & (masks.ampersands << 1 | carry.ampersand) & masks.processed;
  // No marker letter is a digit, so every start stands on the first digit of a run or on a
  // byte that is none.
  const std::uint64_t starts = masks.prefix_markers << 1 | carry.digits_follow;
  masks.digits = digits;
  masks.literal_digits = digits & ~(digits + starts);
  return masks;
}

// The bits of a window's first `count` bytes (1 to 64).
inline std::uint64_t first_bytes(std::size_t count) {
  return ~std::uint64_t{0} >> (window_size - count);
}

// What the byte at `last` leaves the window after it.
inline window_carry carry_from(const window_masks& masks, std::size_t last) {
  window_carry carry;
  carry.line_end = masks.line_feeds >> last & 1;
  carry.line_prefix = masks.line_prefixes >> last & 1;
  carry.ampersand = masks.ampersands >> last & 1;
  carry.processed = masks.processed >> last & 1;
  carry.digits_follow = (masks.literal_digits | masks.prefix_markers) >> last & 1;
  return carry;
}

// The byte a prefix's marker letter is written as, in place of each.
template <const tool_profile& profile>
__m512i shown_bytes(__m512i bytes, const window_masks& masks) {
  return _mm512_mask_mov_epi8(bytes, masks.prefix_markers,
                              _mm512_set1_epi8(output_prefix_letter<profile>()));
}

// Converts the block's windows from `from` on, up to the block's end or to a literal that is to
// be converted a literal at a time, and says which. Nothing here calls out: a call would take the
// constant vectors out of their registers for the whole loop.
template <const tool_profile& profile, typename converter>
bool convert_windows(const char*& from, const char* end, window_carry& carry_in, char*& to) {
  const char* next = from;
  char* out = to;
  window_carry carry = carry_in;
  bool literal_at_a_time = false;
  while (next < end) {
    // Copied lines go out by the AVX2 path's search, up to an "&" that begins a line, the only
    // byte that can end them.
    if ((carry.processed | carry.line_prefix) == 0) {
      const char* ampersand = avx2_text_search::copy_lines(next, end, carry.line_end != 0, out);
      if (ampersand != next) {
        out += ampersand - next;
        next = ampersand;
        carry = window_carry{.line_end = next[-1] == '\n'};
      }
    }
    const std::size_t left = static_cast<std::size_t>(end - next);
    if (left == 0) {
      break;
    }
    const std::size_t count = left < window_size ? left : window_size;
    const __m512i bytes = _mm512_loadu_si512(next);
    const window_masks masks = classify_window<profile>(bytes, converter::digits_of(bytes), carry);
    // Most windows of copied lines and of text hold no literal: they go out as they are.
    if (((masks.literal_digits | masks.prefix_markers) & first_bytes(count)) == 0) {
      _mm512_storeu_si512(out, bytes);
      out += count;
      next += count;
      carry = carry_from(masks, count - 1);
      continue;
    }
    const std::size_t taken = converter::bytes_to_take(masks, count);
    if (taken == 0) {
      literal_at_a_time = true;
      break;
    }
    out = converter::write_window(bytes, masks, taken, out);
    next += taken;
    carry = carry_from(masks, taken - 1);
  }
  from = next;
  to = out;
  carry_in = carry;
  return literal_at_a_time;
}

// Converts the whole stream, from the first block read. A window ends at the end of its block:
// the blocks are never joined, so the window that reaches a block's end is a short one.
template <const tool_profile& profile, typename converter, typename path>
void scan_lines_by_windows(scan_stream& stream) {
  window_carry carry;
  for (;;) {
    if (convert_windows<profile, converter>(stream.next, stream.end, carry, stream.out)) {
      if (!path::convert_in_block(stream.next, stream.out, stream.block.data(), stream.end)) {
        path::convert_digits(stream);
      }
      // After the literal, the text of its line.
      carry = window_carry{.line_end = 0, .processed = 1};
    } else if (!refill(stream)) {
      return;
    }
  }
}

} // namespace
