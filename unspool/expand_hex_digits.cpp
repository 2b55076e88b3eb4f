#include "expand_hex_digits.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t bits_per_digit = 4;

// The four binary digits of each value from 0 to 15, one after the other.
constexpr char bit_patterns[] = "0000000100100011010001010110011110001001101010111100110111101111";

constexpr unsigned hex_value(unsigned char digit) {
  return digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10;
}

} // namespace

digit_conversion expand_hex_digits(std::span<const char> digits, bool /*literal_complete*/,
                                   std::span<char> out) {
  // Each digit stands alone, so whatever fits is converted now.
  std::size_t count = std::min(digits.size(), out.size() / bits_per_digit);
  for (std::size_t i = 0; i < count; ++i) {
    unsigned value = hex_value(static_cast<unsigned char>(digits[i]));
    std::memcpy(out.data() + i * bits_per_digit, bit_patterns + value * bits_per_digit,
                bits_per_digit);
  }
  return {count, count * bits_per_digit};
}
