// The window scanner, the line scanner of the vector paths; the byte scanner (byte_scanner.h) runs
// where no kernel of it does. The input is taken 64 bytes at a time, a window, and each window is
// turned into masks, a bit for each byte, the first byte in the lowest bit. The masks say which
// lines are processed, where their literal prefixes are and which bytes are digits of a literal; a
// window's conversion is written from them at once, with no branch for a line or a literal.
//
// A line is the bytes up to and including the next LF, or the rest of the input. Its first two
// bytes decide: a literal prefix ("&" and the marker letter in either case) has every literal of
// the line converted, anything else has the line copied unchanged. A literal is a prefix and the
// digits that follow it. What a window leaves the next, a bit for each fact, carries across
// windows and blocks alike, so that lines and literals may be of any length.
//
// Everything here is plain 64-bit arithmetic on the masks. What depends on the instruction set is
// a kernel's (window_kernel.h) and each program's windows on it (unspool/, respool/), a type that
// program_windows below states.
//
// The windows step 64 bytes at a time, in passes of two loops over up to 16 windows
// (convert_pass): the first classifies and carries the masks from window to window, the second
// writes, so that the carries do not wait on the writes. Windows told of their edges (RESPOOL's)
// are cut only before a literal whose end is not in sight and in the short window at a block's
// end, where bytes_to_take says; others (UNSPOOL's) are never cut.
//
// A kernel may load up to 64 bytes from any byte of a block on, within the block's padding, and
// the 64 bytes before any byte of it, within the bytes before the block: zeros, but for an "&"
// just before it where the block before ended in one (refill), so that a marker letter at a
// block's start is found after its "&" as anywhere else. It may store up to 64 bytes past the
// last byte it writes, within the output's slack.
//
// Each kernel's translation units instantiate the scanner for the instruction set they are
// compiled for. Everything here has internal linkage, so that a copy compiled for one instruction
// set never stands in for the copy of another when the programs are linked.
#pragma once

#include "run/frame.h"
#include "scanner/kernels/mask_bits.h"
#include "scanner/stream.h"

#include <concepts>
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t window_size = 64;

// Which bytes a program's windows tell apart: the marker letter of its literal prefix, and its
// digits, the first `decimal_digits` of "0123456789" and the first `letter_digits` of "abcdef" in
// either case.
struct byte_classes {
  char marker_letter; // lower case; the input may have either case
  unsigned char decimal_digits;
  unsigned char letter_digits;
};

// What a kernel's classify finds in a window.
struct window_bytes {
  std::uint64_t line_feeds;
  std::uint64_t after_ampersands; // the marker letter, in either case, after an "&"
  std::uint64_t digits;
};

// What a kernel's copy_and_mark finds in the window it copies.
struct line_marks {
  std::uint64_t ampersands;
  std::uint64_t line_feeds;
};

// The masks of one window.
struct window_masks {
  std::uint64_t literal_digits;       // the digits of literals
  std::uint64_t prefix_markers;       // the marker letters of literal prefixes in processed lines
  std::uint64_t line_feeds;           // every LF
  std::uint64_t line_ends_two_before; // the bytes two after an LF, or the input's start
  std::uint64_t processed; // the bytes of processed lines from the marker letter to the LF
};

// How the literal at a window's end goes on beyond it.
struct window_edges {
  // How many digits of the literal at the window's last byte follow the window: 0 where none do.
  std::uint64_t digits_after;
};

// What a window leaves the next: each says whether the byte before the window
struct window_carry {
  // is an LF, or the input begins there, in bit 1, and the same of the byte before it in bit 0,
  // which is read only where the byte before the window is an "&"
  std::uint64_t line_ends = 3;
  std::uint64_t processed = 0;     // belongs to a processed line, and is not its LF
  std::uint64_t digits_follow = 0; // is the marker letter of a prefix or a digit of a literal
};

// The "&" that begin lines: those after an LF, and the first byte's when `line_end_before`.
constexpr std::uint64_t line_starting(std::uint64_t ampersands, std::uint64_t line_feeds,
                                      std::uint64_t line_end_before) {
  return ampersands & (line_feeds << 1 | line_end_before);
}

// The bits of a window's first `count` bytes (1 to 64).
constexpr std::uint64_t first_bytes(std::size_t count) {
  return ~std::uint64_t{0} >> (window_size - count);
}

// The masks of a window from what its kernel found. Each fact of a byte depends on those before
// it alone: the bits past the window's end, whatever they are, change none below.
constexpr window_masks mask_window(const window_bytes& bytes, const window_carry& carry) {
  window_masks masks;
  masks.line_feeds = bytes.line_feeds;
  masks.line_ends_two_before = bytes.line_feeds << 2 | carry.line_ends;
  // A processed line runs from its prefix's marker letter, after an "&" that begins the line, to
  // the byte before its LF. Adding the bit of a run's first byte carries through the run and
  // clears it, so that what the sum clears is the run; the same holds for the digits of a
  // literal below.
  const std::uint64_t after_ampersands = bytes.after_ampersands;
  const std::uint64_t line_markers = after_ampersands & masks.line_ends_two_before;
  const std::uint64_t not_line_feeds = ~bytes.line_feeds;
  masks.processed = not_line_feeds & ~(not_line_feeds + (line_markers | carry.processed));
  masks.prefix_markers = after_ampersands & masks.processed;
  // No marker letter is a digit, so every start stands on the first digit of a run or on a
  // byte that is none.
  const std::uint64_t starts = masks.prefix_markers << 1 | carry.digits_follow;
  masks.literal_digits = bytes.digits & ~(bytes.digits + starts);
  return masks;
}

// What the byte at `last` leaves the window after it.
constexpr window_carry carry_from(const window_masks& masks, std::size_t last) {
  // Each byte after an LF, and the first after the byte the window's carry says of.
  const std::uint64_t line_ends_before =
      masks.line_feeds << 1 | (masks.line_ends_two_before >> 1 & 1);
  window_carry carry;
  carry.line_ends = (masks.line_feeds >> last & 1) << 1 | (line_ends_before >> last & 1);
  carry.processed = masks.processed >> last & 1;
  carry.digits_follow = (masks.literal_digits | masks.prefix_markers) >> last & 1;
  return carry;
}

// Finds the first "&" in [from, end) that begins a line, or `end`, and copies the bytes before it
// to `out`, 64 bytes a round, stored as they are searched, so that the lines are read once.
// `line_starts` says whether a line begins at `from`. Bytes past `end` may match; anything found
// there is the end.
template <typename kernel>
const char* copy_lines(const char* from, const char* end, bool line_starts, char* out) {
  std::uint64_t line_end_before = line_starts ? 1 : 0;
  for (const char* at = from; at < end; at += window_size, out += window_size) {
    const line_marks marks = kernel::copy_and_mark(at, out);
    const std::uint64_t found = line_starting(marks.ampersands, marks.line_feeds, line_end_before);
    if (found != 0) {
      const char* ampersand = at + trailing_zeros(found);
      return ampersand < end ? ampersand : end;
    }
    line_end_before = marks.line_feeds >> (window_size - 1);
  }
  return end;
}

// Whether a program's windows are told of the literals at their edges: a program whose conversion
// of a literal depends on where the literal ends (RESPOOL counts its groups from the right) has
// the write_window of program_windows told how the literals at the window's edges go on beyond it.
template <typename windows>
concept sees_window_edges = requires(const char* bytes, const window_masks& masks,
                                     const window_edges& edges, char* out) {
  { windows::write_window(bytes, masks, std::size_t{}, edges, out) } -> std::same_as<char*>;
};

// A program's windows: its byte classes and a kernel for them, and its rules.
template <typename windows>
concept program_windows = requires(const char* bytes, const window_bytes& found,
                                   const window_masks& masks, std::size_t count, char* out) {
  // The masks of the 64 bytes at `bytes`.
  { windows::template classify<windows::classes>(bytes) } -> std::same_as<window_bytes>;
  // Copies 64 bytes, and gives which of them are "&" and which are LF.
  { windows::copy_and_mark(bytes, out) } -> std::same_as<line_marks>;
  // How many of the window's first `count` bytes, which its kernel found to be `found`, to
  // convert now (where a window is cut); 0 has the literal at the start of the window converted
  // a literal at a time, by windows::convert_literal(scan_stream&), which a program that cuts
  // has.
  { windows::bytes_to_take(found, count) } -> std::same_as<std::size_t>;
  // Writes the conversion of the window's first `count` bytes, and returns the end of what it
  // wrote. The masks may hold bytes past them, which it leaves out.
  requires sees_window_edges<windows> || requires {
    { windows::write_window(bytes, masks, count, out) } -> std::same_as<char*>;
  };
};

// Whether a program's windows may be cut before a literal, which then goes a literal at a time.
template <typename windows>
concept cuts_windows = requires(scan_stream& stream) {
  windows::convert_literal(stream);
};

template <typename windows>
[[gnu::always_inline]] inline char* write_window(const char* bytes, const window_masks& masks,
                                                 std::size_t count, const window_edges& edges,
                                                 char* out) {
  if constexpr (sees_window_edges<windows>) {
    return windows::write_window(bytes, masks, count, edges, out);
  } else {
    return windows::write_window(bytes, masks, count, out);
  }
}

// Converts the short window of `count` bytes (fewer than 64) at `next` that ends a block, or says
// that the literal at its start is to be converted a literal at a time.
template <typename windows>
[[gnu::always_inline]] inline bool convert_window(const char*& next, char*& out,
                                                  window_carry& carry, std::size_t count) {
  const window_bytes found = windows::template classify<windows::classes>(next);
  const window_masks masks = mask_window(found, carry);
  // Most windows of text hold no literal: they go out as they are.
  if (((masks.literal_digits | masks.prefix_markers) & first_bytes(count)) == 0) {
    windows::copy_and_mark(next, out);
    out += count;
    next += count;
    carry = carry_from(masks, count - 1);
    return true;
  }
  const std::size_t taken = windows::bytes_to_take(found, count);
  if (taken == 0) {
    return false;
  }
  out = write_window<windows>(next, masks, taken, {.digits_after = 0}, out);
  next += taken;
  carry = carry_from(masks, taken - 1);
  return true;
}

// The windows of one pass of convert_pass.
constexpr std::size_t windows_per_pass = 16;

// How many of its literal's digits follow each of the `count` windows classified from `next`
// (`masks`, with room for one more), and how many of the windows come before the first whose
// literal's end is out of sight. A window of digits alone is its literal's, since no two literals
// stand side by side.
template <typename windows>
std::size_t count_digits_after(window_masks* masks, std::size_t count, const char* next,
                               const char* end, const window_carry& carry_after,
                               std::uint64_t* digits_after) {
  constexpr std::uint64_t all_bytes = ~std::uint64_t{0};
  constexpr std::uint64_t end_unseen = ~std::uint64_t{0};
  std::uint64_t after = 0;
  masks[count].literal_digits = 0;
  if (masks[count - 1].literal_digits >> (window_size - 1) != 0) {
    // The window after may begin at `end`: its bytes from there on are the sentinel, which ends
    // any literal, and the padding, of which nothing else is looked at.
    masks[count] = mask_window(
        windows::template classify<windows::classes>(next + window_size * count), carry_after);
    after = static_cast<std::uint64_t>(trailing_ones(masks[count].literal_digits));
    if (after == window_size || next + window_size * count + after == end) {
      after = end_unseen;
    }
  }
  if (after != end_unseen) {
    // Every literal at a window's end ends in the window after it, with the digits that window
    // begins with, but where that window is digits alone. Which windows a literal crosses out of
    // is as good as random, so the count is taken without a branch; the windows of digits alone
    // after the first, whose first run is all 64 bytes, are found on the way. The first needs no
    // look: the window before it is not of the pass.
    std::uint64_t first_runs = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t crosses = 0 - (masks[i].literal_digits >> (window_size - 1));
      const auto first_run = static_cast<std::uint64_t>(trailing_ones(masks[i + 1].literal_digits));
      first_runs |= first_run;
      digits_after[i] = first_run & crosses;
    }
    if ((first_runs & window_size) == 0) {
      return count;
    }
  }
  // From the last window back, counting the windows of digits alone.
  std::size_t taken = count;
  for (std::size_t i = count; i-- > 0;) {
    const std::uint64_t literal = masks[i].literal_digits;
    digits_after[i] = literal >> (window_size - 1) != 0 ? after : 0;
    if (digits_after[i] == end_unseen) {
      taken = i;
    }
    if (literal != all_bytes) {
      after = static_cast<std::uint64_t>(trailing_ones(literal));
    } else if (after != end_unseen) {
      after += window_size;
    }
  }
  return taken;
}

// Converts up to windows_per_pass whole windows from `next`, of the `whole` (at least one) that
// the block holds from there, in two passes: the first classifies them, carrying the masks
// through; the second writes each window from its masks, told how many of its literal's digits
// follow it, from the windows after it, where the program's windows see their edges. Copied lines
// between processed ones go through the windows too, and a pass is whole: ending it early, after
// a window of copied text alone, costs more, in branches the processor cannot foresee and in the
// loops' exits, than classifying the copied windows; the search of copied lines takes them only
// where a pass ends in one. It classifies the window after the last where a literal reaches its
// end (count_digits_after). A literal whose end is past the windows classified, or may be past
// the block's end, is left to be converted a literal at a time: the windows are written up to its
// first digit, and false says so.
template <typename windows>
bool convert_pass(const char*& next, const char* end, std::size_t whole, window_carry& carry,
                  char*& out) {
  const std::size_t limit = whole < windows_per_pass ? whole : windows_per_pass;
  window_masks masks[windows_per_pass + 1];
  window_carry carry_after = carry;
  std::size_t count = 0;
  while (count < limit) {
    masks[count] = mask_window(
        windows::template classify<windows::classes>(next + window_size * count), carry_after);
    carry_after = carry_from(masks[count], window_size - 1);
    ++count;
  }
  std::uint64_t digits_after[windows_per_pass];
  std::size_t taken = count;
  if constexpr (sees_window_edges<windows>) {
    taken = count_digits_after<windows>(masks, count, next, end, carry_after, digits_after);
  }
  for (std::size_t i = 0; i < taken; ++i) {
    const window_masks& window = masks[i];
    if ((window.literal_digits | window.prefix_markers) == 0) {
      windows::copy_and_mark(next, out);
      out += window_size;
    } else {
      out = write_window<windows>(
          next, window, window_size,
          {.digits_after = sees_window_edges<windows> ? digits_after[i] : 0}, out);
    }
    next += window_size;
  }
  if (taken == count) {
    carry = carry_after;
    return true;
  }
  if (taken > 0) {
    carry = carry_from(masks[taken - 1], window_size - 1);
  }
  // The first window whose literal's end is out of sight holds the literal's first digit: the
  // windows after it up to the literal's end are all its digits, and each of them is out of sight
  // too. Its bytes before the literal go out now.
  const std::size_t before_literal =
      window_size - static_cast<std::size_t>(leading_ones(masks[taken].literal_digits));
  if (before_literal > 0) {
    out = write_window<windows>(next, masks[taken], before_literal, {.digits_after = 0}, out);
    next += before_literal;
    carry = carry_from(masks[taken], before_literal - 1);
  }
  return false;
}

// Converts the block's windows from `from` on, up to the block's end or to a literal that is to
// be converted a literal at a time, and says which. Nothing here calls out: a call would take the
// kernel's constants out of their registers for the whole loop.
template <typename windows>
bool convert_windows(const char*& from, const char* end, window_carry& carry_in, char*& to) {
  const char* next = from;
  char* out = to;
  window_carry carry = carry_in;
  bool literal_at_a_time = false;
  while (next < end) {
    // Copied lines go out by the search, up to an "&" that begins a line, the only byte that
    // can end them: where the byte before is one, the window may begin its prefix.
    const std::uint64_t line_starts_before = next[-1] == '&' ? carry.line_ends & 1 : 0;
    if ((carry.processed | line_starts_before) == 0) {
      const char* ampersand = copy_lines<windows>(next, end, (carry.line_ends & 2) != 0, out);
      if (ampersand != next) {
        out += ampersand - next;
        next = ampersand;
        carry = window_carry{.line_ends = next[-1] == '\n' ? 2u : 0u};
      }
    }
    const std::size_t left = static_cast<std::size_t>(end - next);
    if (left == 0) {
      break;
    }
    const bool converted = left >= window_size
                               ? convert_pass<windows>(next, end, left / window_size, carry, out)
                               : convert_window<windows>(next, out, carry, left);
    if (!converted) {
      literal_at_a_time = true;
      break;
    }
  }
  from = next;
  to = out;
  carry_in = carry;
  return literal_at_a_time;
}

// Converts the whole stream, from the first block read. A window ends at the end of its block:
// the blocks are never joined, so the window that reaches a block's end is a short one.
template <program_windows windows>
void scan_windows(scan_stream& stream) {
  static_assert(sees_window_edges<windows> || !cuts_windows<windows>,
                "windows cut before a literal are told how the literals at their edges go on");
  window_carry carry;
  for (;;) {
    if (convert_windows<windows>(stream.next, stream.end, carry, stream.out)) {
      // Only windows that are cut before a literal leave one to be converted a literal at a time.
      if constexpr (cuts_windows<windows>) {
        windows::convert_literal(stream);
        // After the literal, the text of its line.
        carry = window_carry{.line_ends = 0, .processed = 1};
      }
    } else if (!refill(stream)) {
      return;
    }
  }
}

} // namespace
