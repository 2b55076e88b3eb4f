// The digit converters' pure parts on their own; the scanner tests and the fuzz targets run them
// through the frame, across blocks.
#include "compact_binary_digits.h"
#include "expand_hex_digits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct digits_case {
  std::string_view digits;
  std::string_view converted;
};

std::string expand(std::string_view digits, std::string_view after) {
  std::string input = std::string(digits) + std::string(after);
  std::string out(4 * digits.size() + 8, '?');
  std::size_t count = expand_hex_run(input.c_str(), out.data());
  EXPECT_EQ(count, digits.size()) << digits;
  return out.substr(0, 4 * count);
}

TEST(expand_hex_run, gives_four_bits_per_digit) {
  const digits_case cases[] = {
      {"", ""},
      {"0", "0000"},
      {"0F", "00001111"},
      {"A5", "10100101"},
      {"a5", "10100101"},
      {"1f3C", "0001111100111100"},
      {"0123456789", "0000000100100011010001010110011110001001"},
      {"ABCDEFabcdef", "101010111100110111101111101010111100110111101111"},
  };
  for (const digits_case& test : cases) {
    for (std::string_view after : {"\n", ",", "G", "&H1"}) {
      EXPECT_EQ(expand(test.digits, after), test.converted) << test.digits;
    }
  }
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
  };
  for (const digits_case& test : cases) {
    std::string out(test.digits.size() + 1, '?');
    std::size_t written = compact_binary_run(test.digits.data(), test.digits.size(), out.data());
    EXPECT_EQ(out.substr(0, written), test.converted) << test.digits;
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

// Exactly the 22 hexadecimal digits and the two binary ones are digits: every other byte ends a
// literal.
TEST(digit_tables, hold_exactly_the_digits) {
  for (int byte = 0; byte < 256; ++byte) {
    char c = static_cast<char>(byte);
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    const char input[2] = {c, '\n'};
    char out[8];
    EXPECT_EQ(expand_hex_run(input, out), hex ? 1u : 0u) << byte;
    EXPECT_EQ(binary_digits[static_cast<unsigned char>(c)], c == '0' || c == '1') << byte;
  }
}

} // namespace
