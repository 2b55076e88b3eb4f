// The digit converters' pure parts on their own; the scanner tests and the fuzz targets run them
// through the frame, on every path, across blocks.
#include "compact_binary_digits.h"
#include "expand_hex_digits.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// The room the loops may read and write beyond a literal and its conversion.
constexpr std::size_t margin = 256;

struct digits_case {
  std::string_view digits;
  std::string_view converted;
};

std::string compact(std::string_view digits) {
  // Three bytes before the digits that would change the result if they were taken for digits.
  std::string input = "111" + std::string(digits) + std::string(margin, '1');
  std::string out(digits.size() + margin, '?');
  std::size_t written = compact_binary_run(input.c_str() + 3, digits.size(), out.data());
  return out.substr(0, written);
}

TEST(compact_binary_run, gives_one_hex_digit_per_group_from_the_right) {
  const digits_case cases[] = {
      {"", ""},
      {"0000", "0"},
      {"00001111", "0F"},
      {"10100101", "A5"},
      {"0001111100111100", "1F3C"},
      {"1111", "F"},
      {"1", "1"},
      {"11", "3"},
      {"111", "7"},
      {"10000", "10"},
      {"000011111", "01F"},
      {"0000000100100011010001010110011110001001101010111100110111101111", "0123456789ABCDEF"},
      {"10000000100100011010001010110011110001001101010111100110111101111", "10123456789ABCDEF"},
  };
  for (const digits_case& test : cases) {
    EXPECT_EQ(compact(test.digits), test.converted) << test.digits;
  }
}

TEST(hex_digit_of_group, spells_every_value) {
  for (unsigned value = 0; value < 16; ++value) {
    char digits[4];
    for (unsigned bit = 0; bit < 4; ++bit) {
      digits[bit] = (value >> (3 - bit)) & 1 ? '1' : '0';
    }
    EXPECT_EQ(hex_digit_of_group(digits, 4), "0123456789ABCDEF"[value]) << value;
    EXPECT_EQ(hex_digit_of_group(digits + 1, 3), "0123456789ABCDEF"[value & 7]) << value;
  }
}

// Exactly the 22 hexadecimal digits and the two binary ones are digits, and each hexadecimal digit
// has its four binary digits, the most significant first.
TEST(digit_tables, hold_exactly_the_digits) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    std::string bits;
    if (hex) {
      const int value = std::stoi(std::string(1, c), nullptr, 16);
      for (int bit = 8; bit >= 1; bit /= 2) {
        bits += value & bit ? '1' : '0';
      }
    }
    const std::uint32_t pattern = hex_digit_bits[static_cast<unsigned char>(c)];
    EXPECT_EQ(pattern == 0 ? std::string()
                           : std::string(reinterpret_cast<const char*>(&pattern), 4),
              bits)
        << byte;
    EXPECT_EQ(binary_digits[static_cast<unsigned char>(c)], c == '0' || c == '1') << byte;
  }
}

} // namespace
