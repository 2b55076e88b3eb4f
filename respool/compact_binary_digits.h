// RESPOOL's digit converter: binary digits to hexadecimal ones, and RESPOOL's line scanner on each
// path.
#pragma once

#include "frame.h"

#include <array>
#include <cstddef>

inline constexpr std::size_t digits_per_group = 4;

// The binary digits, 0 and 1.
inline constexpr std::array<bool, 256> binary_digits = [] {
  std::array<bool, 256> table{};
  table['0'] = true;
  table['1'] = true;
  return table;
}();

// The hexadecimal digit, 0 to 9 or A to F, that the group of `count` (1 to 4) binary digits at
// `digits` spells, the first being the most significant bit.
char hex_digit_of_group(const char* digits, std::size_t count);

// Writes one hexadecimal digit for each group of four of the `count` binary digits at `digits`.
// When the count is not a multiple of four the leftmost group takes the leftover digits, so the
// value stays the same. Returns how many it wrote.
std::size_t compact_binary_run(const char* digits, std::size_t count, char* out);

// compact_binary_run with vectors: each reads the up to three bytes before `digits` that make the
// count a multiple of four, and may load up to 32 bytes past the last digit and store up to 8
// past the last hexadecimal digit (output_slack).
std::size_t compact_binary_run_ssse3(const char* digits, std::size_t count, char* out);
std::size_t compact_binary_run_avx2(const char* digits, std::size_t count, char* out);

// The digit converter of the scalar path, and of every path for a literal that reaches the end of
// its block. The grouping needs the number of digits: a literal that runs
// past its block is counted ahead where the source allows it, and held otherwise.
void compact_binary_digits(scan_stream& stream);

// RESPOOL's line scanner on `path` (the profile's scan_lines), and its vector paths alone.
void scan_binary_lines(scan_stream& stream, scan_path path);
void scan_binary_lines_ssse3(scan_stream& stream);
void scan_binary_lines_avx2(scan_stream& stream);
