#include "expand_hex_digits.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::size_t bits_per_digit = 4;

using bit_pattern = std::array<char, bits_per_digit>;

// The four binary digits of each hexadecimal digit, most significant first, by byte value: one
// lookup a digit, the same for letters and figures.
constexpr std::array<bit_pattern, 256> bits_of_digit = [] {
  std::array<bit_pattern, 256> patterns{};
  constexpr std::string_view digits = "0123456789ABCDEF";
  for (unsigned value = 0; value < 16; ++value) {
    bit_pattern bits{};
    for (unsigned bit = 0; bit < bits_per_digit; ++bit) {
      bits[bit] = (value >> (bits_per_digit - 1 - bit)) & 1 ? '1' : '0';
    }
    patterns[static_cast<unsigned char>(digits[value])] = bits;
    if (value >= 10) {
      patterns[static_cast<unsigned char>(digits[value] | 0x20)] = bits;
    }
  }
  return patterns;
}();

} // namespace

digit_conversion expand_hex_digits(std::span<const char> digits, bool /*literal_complete*/,
                                   std::span<char> out) {
  // Each digit stands alone, so whatever fits is converted now.
  std::size_t count = std::min(digits.size(), out.size() / bits_per_digit);
  char* next = out.data();
  for (const char digit : digits.first(count)) {
    std::memcpy(next, bits_of_digit[static_cast<unsigned char>(digit)].data(), bits_per_digit);
    next += bits_per_digit;
  }
  return {count, count * bits_per_digit};
}
