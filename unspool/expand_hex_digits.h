// UNSPOOL's digit converter: hexadecimal digits to binary ones, and UNSPOOL's line scanner on each
// path.
#pragma once

#include "frame.h"
#include "scan_stream.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

inline constexpr std::size_t bits_per_hex_digit = 4;

// The four binary digits of each hexadecimal digit by byte value, as the four bytes of a word in
// memory order, most significant first; 0 for a byte that is no digit. This is the reference for
// which bytes are hexadecimal digits: the vector paths' comparisons are tested against it.
inline constexpr std::array<std::uint32_t, 256> hex_digit_bits = [] {
  std::array<std::uint32_t, 256> patterns{};
  constexpr std::string_view digits = "0123456789ABCDEF";
  for (unsigned value = 0; value < 16; ++value) {
    std::array<char, bits_per_hex_digit> bits{};
    for (unsigned bit = 0; bit < bits_per_hex_digit; ++bit) {
      bits[bit] = (value >> (bits_per_hex_digit - 1 - bit)) & 1 ? '1' : '0';
    }
    auto pattern = std::bit_cast<std::uint32_t>(bits);
    patterns[static_cast<unsigned char>(digits[value])] = pattern;
    patterns[static_cast<unsigned char>(digits[value] | 0x20)] = pattern;
  }
  return patterns;
}();

// Writes four binary digits for each hexadecimal digit from `digits` on, the most significant bit
// first, up to the first byte that is no hexadecimal digit (0-9, A-F, a-f; a to f are worth what A
// to F are). Returns how many digits there were; `out` has room for four bytes each.
std::size_t expand_hex_run(const char* digits, char* out);

// expand_hex_run with vectors: each may load up to 32 bytes past the first byte that is no digit
// and store up to 128 bytes past the last binary digit (output_slack).
std::size_t expand_hex_run_ssse3(const char* digits, char* out);
std::size_t expand_hex_run_avx2(const char* digits, char* out);

// A vector path's run: the first digits a byte at a time, then `expand_vectors` from the byte
// after them. Inlined into the scanner's loop: most literals are short, and the processor runs
// ahead through a loop whose end it predicts, where a count from a vector's mask would hold the
// next literal until the mask is known. Literals of up to eight digits never reach the vectors;
// the first byte after them is looked at a byte at a time too.
template <std::size_t (*expand_vectors)(const char*, char*)>
[[gnu::always_inline]] inline std::size_t expand_first_digits_then_vectors(const char* digits,
                                                                           char* out) {
  constexpr std::size_t digits_before_vectors = 8;
#pragma GCC unroll 16
  for (std::size_t i = 0; i <= digits_before_vectors; ++i) {
    std::uint32_t bits = hex_digit_bits[static_cast<unsigned char>(digits[i])];
    if (bits == 0) {
      return i;
    }
    std::memcpy(out + bits_per_hex_digit * i, &bits, bits_per_hex_digit);
  }
  constexpr std::size_t taken = digits_before_vectors + 1;
  return taken + expand_vectors(digits + taken, out + bits_per_hex_digit * taken);
}

// A path's two ways of converting a literal for the line scanner, over the path's `expand_run`
// (one of the runs above). Each digit stands alone, so the digits of each block are converted as
// they come; the sentinel after the block ends a run there.
template <std::size_t (*expand_run)(const char*, char*)>
struct hex_literal_conversion {
  // A literal's digits, however many blocks they cross.
  static void convert_digits(scan_stream& stream) {
    for (;;) {
      std::size_t count = expand_run(stream.next, stream.out);
      stream.next += count;
      stream.out += bits_per_hex_digit * count;
      if (stream.next < stream.end || !refill(stream)) {
        return;
      }
    }
  }

  // A literal that ends within the block, from the scanner's own positions; false, taking
  // nothing, where it runs to the block's end.
  static bool convert_in_block(const char*& next, char*& out, const char*, const char* end) {
    std::size_t count = expand_run(next, out);
    if (next + count == end) {
      return false; // what was written past `out` is written again
    }
    next += count;
    out += bits_per_hex_digit * count;
    return true;
  }
};

// The digit converter of the scalar path: a literal's digits, however many blocks they cross.
void expand_hex_digits(scan_stream& stream);

// UNSPOOL's line scanner on `path` (the profile's scan_lines), and its vector paths alone.
void scan_hex_lines(scan_stream& stream, scan_path path);
void scan_hex_lines_ssse3(scan_stream& stream);
void scan_hex_lines_avx2(scan_stream& stream);
void scan_hex_lines_avx512(scan_stream& stream);
