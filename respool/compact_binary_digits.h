// RESPOOL's conversion: each group of four binary digits of a literal, counted from its right,
// becomes one hexadecimal digit, and RESPOOL's line scanner on each path.
#pragma once

#include "run/frame.h"
#include "scanner/stream.h"
#include "scanner/window_scanner.h"

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t digits_per_group = 4;

// The binary digits, 0 and 1.
inline constexpr std::array<bool, 256> binary_digits = [] {
  std::array<bool, 256> table{};
  table['0'] = true;
  table['1'] = true;
  return table;
}();

inline constexpr char hex_characters[] = "0123456789ABCDEF";

// The hexadecimal digit, 0 to 9 or A to F, that the group of `count` (1 to 4) binary digits at
// `digits` spells, the first being the most significant bit.
char hex_digit_of_group(const char* digits, std::size_t count);

// Writes one hexadecimal digit for each group of four of the `count` binary digits at `digits`.
// When the count is not a multiple of four the leftmost group takes the leftover digits, so the
// value stays the same. Returns how many it wrote.
std::size_t compact_binary_run(const char* digits, std::size_t count, char* out);

// How a path finds the end of a literal's digits and converts a run of them, as
// count_binary_digits and compact_binary_run do: a vector path does both many bytes at a time.
struct binary_run_converter {
  digit_counter count_digits;
  // As compact_binary_run; it may load up to 64 bytes from any byte of the run on, within the
  // block's padding, and store up to 16 bytes past its last, within the output's slack.
  std::size_t (*compact_run)(const char* digits, std::size_t count, char* out);
};

// How many of the `count` bytes at `bytes` are binary digits, up to the first that is none, a
// byte at a time.
std::size_t count_binary_digits(const char* bytes, std::size_t count);

// Converts the literal whose digits begin at stream.next, a literal at a time: the grouping needs
// the number of digits, so a literal that runs past its block is counted ahead where the source
// allows it, and held otherwise.
void compact_binary_digits(scan_stream& stream, const binary_run_converter& converter);

inline constexpr binary_run_converter binary_run_bytes = {count_binary_digits, compact_binary_run};

// RESPOOL's line scanner on each path, for the profile's table of paths.
void scan_binary_bytes(scan_stream& stream);
void scan_binary_windows_avx2(scan_stream& stream);
void scan_binary_windows_avx512(scan_stream& stream);

inline constexpr std::array<line_scanner, scan_path_count> binary_scanners =
    SCANNERS_BY_PATH(scan_binary_bytes, scan_binary_windows_avx2, scan_binary_windows_avx512);

namespace {

// The groups of a window's literals, a bit for each byte.
struct window_groups {
  // The last digit of each group of four, counted from the right of its literal: a literal's last
  // digit, and every fourth before it within the literal.
  std::uint64_t ends;
  // The value of the group that ends at a byte is that byte's bit of `end_ones` plus 2, 4 and 8
  // for the bits of `inner_ones` one, two and three bytes before it; before the window's first
  // bytes, the top bits of `ones_before`.
  std::uint64_t end_ones;    // the ones among the group ends
  std::uint64_t inner_ones;  // the ones of literals that end no group
  std::uint64_t ones_before; // of the bytes before the window, the ones of its first literal
  // The bytes written: a hexadecimal digit for each group end, and each byte that is no digit of
  // a literal as it is, or as the output prefix's letter for a marker letter.
  std::uint64_t kept;
};

// What RESPOOL's windows share on every kernel, from its profile.
template <const tool_profile& profile>
struct binary_window_rules {
  static constexpr byte_classes classes = {lower_case(profile.marker_letter), 2, 0};
  static constexpr char prefix_letter = output_prefix_letter<profile>();

  // A literal's groups count from its end, so the short window at a block's end is taken only up
  // to a literal that may go on past it, and the literal is converted a literal at a time. The
  // cut is made before any run of digits that reaches the last byte, of a literal or not: that
  // needs no more than the digits. A window of digits alone is one literal's here, since windows
  // without a literal go out before they are cut: none is taken. Whether a run reaches the last
  // byte is as good as random, so the cut is chosen without a branch.
  static std::size_t bytes_to_take(const window_bytes& bytes, std::size_t count) {
    const std::uint64_t last = std::uint64_t{1} << (count - 1);
    const std::uint64_t others = ~bytes.digits & (last - 1);
    const std::size_t before_run = window_size - static_cast<std::size_t>(leading_zeros(others));
    return (bytes.digits & last) != 0 ? before_run : count;
  }

  // The last digit of each group of four, counted from the right of its literal: a literal's last
  // digit, and every fourth before it within the literal. A literal at the window's last byte
  // that has `digits_after` more past the window ends its last group here that many digits, less
  // a multiple of four, before its end. The marks of the ends move four digits, then eight,
  // sixteen and thirty-two, over digits of one literal only.
  static std::uint64_t group_ends(const window_masks& masks, std::uint64_t digits_after) {
    const std::uint64_t literal = masks.literal_digits;
    const std::uint64_t goes_on = digits_after != 0 ? std::uint64_t{1} << (window_size - 1) : 0;
    std::uint64_t ends = (literal & ~(literal >> 1) & ~goes_on) |
                         (goes_on >> ((0 - digits_after) % digits_per_group) & literal);
    // The digits from which an end four bytes on is of the same literal: those two bytes before
    // another digit, since a literal's digits are never one byte apart from another's (two
    // literals stand at least a prefix apart), so that the bytes between are digits too, and so
    // the byte before the end. Each move, by a multiple of four, keeps it so.
    std::uint64_t reach = literal & literal >> 2;
    const auto move_ends = [&ends, &reach](unsigned shift) {
      ends |= ends >> shift & reach;
      reach &= reach >> shift;
    };
    // Most literals are short, the eight digits of a byte: the first two moves, which reach the
    // groups of sixteen digits, are taken whatever the window, and the last two only where a run
    // of digits is long enough to reach further, so that the one branch is nearly always the same.
    move_ends(digits_per_group);
    move_ends(2 * digits_per_group);
    if (reach != 0) {
      move_ends(4 * digits_per_group);
      move_ends(8 * digits_per_group);
    }
    return ends;
  }

  // The groups of the window's first `count` bytes, whose ones are `ones`, where `digits_after`
  // digits of the literal at the window's last byte follow it (group_ends), and `digits_before`
  // and `ones_before` are the masks of the binary digits and the ones of the 64 bytes before the
  // window. A group's digits before its end are no group's ends; before the digits of a literal
  // stand its marker letter and an "&", neither of them a one, and before them, three bytes
  // before a group of one digit, at most another literal's end. Of the bytes before the window,
  // only the digits that run up to it belong to the literal it begins in, and only where it
  // begins with a digit of a literal.
  static window_groups groups_of(const window_masks& masks, std::uint64_t ones, std::size_t count,
                                 std::uint64_t digits_after, std::uint64_t digits_before,
                                 std::uint64_t ones_before) {
    constexpr std::uint64_t last_byte = std::uint64_t{1} << (window_size - 1);
    const std::uint64_t literal = masks.literal_digits;
    window_groups groups;
    groups.ends = group_ends(masks, digits_after);
    groups.end_ones = ones & groups.ends;
    groups.inner_ones = ones & literal & ~groups.ends;
    // The digits before the window that a digit follows, and the last byte's. Where the window
    // begins with a digit of a literal, the byte before it is another of its digits or its
    // marker letter after an "&", so that of the last three bytes these are the digits that run
    // up to the window.
    const std::uint64_t run_to_window = digits_before & (digits_before >> 1 | last_byte);
    groups.ones_before = ones_before & run_to_window & (0 - (literal & 1));
    groups.kept = (~literal | groups.ends) & first_bytes(count);
    return groups;
  }

  // The values the group ends of `groups` add up to, by the bits of `inner_ones` and
  // `ones_before` one, two and three bytes before each byte: bit i of the mask for `shift` is
  // bit i - shift of the 128 bits of the two.
  static std::uint64_t inner_ones_before(const window_groups& groups, unsigned shift) {
    return groups.inner_ones << shift | groups.ones_before >> (window_size - shift);
  }
};

} // namespace
