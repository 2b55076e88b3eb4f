// RESPOOL's digit converter: binary digits to hexadecimal ones, and RESPOOL's line scanner on each
// path.
#pragma once

#include "frame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// A vector path's two ways of converting a literal for the line scanner, over the path's count
// of the digits after the first ones (`count_by_vectors`) and its `compact_run` (one of the runs
// above).
template <std::size_t (*count_by_vectors)(const char*),
          std::size_t (*compact_run)(const char*, std::size_t, char*)>
struct binary_literal_conversion {
  // How many binary digits there are from `digits` on; the sentinel after the block ends them.
  // The first digits go a byte at a time: the processor runs ahead through a loop whose end it
  // predicts, where a count from a vector's mask would hold the next literal until the mask is
  // known. Literals of up to sixteen digits never reach the vectors; the first byte after them is
  // looked at a byte at a time too.
  [[gnu::always_inline]] static std::size_t count_digits(const char* digits) {
    constexpr std::size_t digits_before_vectors = 16;
    // Most binary literals are the eight digits of a byte, as UNSPOOL writes them: eight digits
    // and a byte after them that is none are checked at once ('0' and '1' differ in the low bit
    // alone), and the count is then a constant.
    std::uint64_t eight;
    std::memcpy(&eight, digits, sizeof eight);
    if ((eight & 0xFEFEFEFEFEFEFEFEu) == 0x3030303030303030u &&
        !binary_digits[static_cast<unsigned char>(digits[8])]) {
      return 8;
    }
#pragma GCC unroll 32
    for (std::size_t i = 0; i <= digits_before_vectors; ++i) {
      if (!binary_digits[static_cast<unsigned char>(digits[i])]) {
        return i;
      }
    }
    constexpr std::size_t taken = digits_before_vectors + 1;
    return taken + count_by_vectors(digits + taken);
  }

  // A literal that runs to the end of its block, or whose padding would be read from before the
  // block: the scalar converter takes those.
  static void convert_digits(scan_stream& stream) {
    compact_binary_digits(stream);
  }

  static bool convert_in_block(const char*& next, char*& out, const char* block, const char* end) {
    const std::size_t count = count_digits(next);
    const std::size_t padding = (0 - count) % digits_per_group;
    if (next + count == end || padding > static_cast<std::size_t>(next - block)) {
      return false;
    }
    out += compact_run(next, count, out);
    next += count;
    return true;
  }
};

// RESPOOL's line scanner on `path` (the profile's scan_lines), and its vector paths alone.
void scan_binary_lines(scan_stream& stream, scan_path path);
void scan_binary_lines_ssse3(scan_stream& stream);
void scan_binary_lines_avx2(scan_stream& stream);
void scan_binary_lines_avx512(scan_stream& stream);
