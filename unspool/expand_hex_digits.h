// UNSPOOL's conversion: each hexadecimal digit of a literal becomes its four binary digits, and
// UNSPOOL's line scanner on each path.
#pragma once

#include "run/frame.h"
#include "scanner/window_scanner.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t bits_per_hex_digit = 4;

// The four binary digits of each hexadecimal digit by byte value, as the four bytes of a word in
// memory order, most significant first; 0 for a byte that is no digit.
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

// UNSPOOL's line scanner on each path, for the profile's table of paths.
void scan_hex_bytes(scan_stream& stream);
void scan_hex_windows_avx2(scan_stream& stream);
void scan_hex_windows_avx512(scan_stream& stream);

inline constexpr std::array<line_scanner, scan_path_count> hex_scanners =
    SCANNERS_BY_PATH(scan_hex_bytes, scan_hex_windows_avx2, scan_hex_windows_avx512);

namespace {

// What UNSPOOL's windows share on every kernel, from its profile.
template <const tool_profile& profile>
struct hex_window_rules {
  // The hexadecimal digits: 0-9, A-F, a-f.
  static constexpr byte_classes classes = {lower_case(profile.marker_letter), 10, 6};
  static constexpr char prefix_letter = output_prefix_letter<profile>();

  // Each digit stands alone, so a literal that goes on past a window is converted in two parts.
  static constexpr std::size_t bytes_to_take(const window_bytes&, std::size_t count) {
    return count;
  }
};

} // namespace
