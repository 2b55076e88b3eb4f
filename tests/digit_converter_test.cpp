// The digit converters on their own: whole literals, and literals handed over in pieces with
// little room, as the scanner does near the end of its buffer.
#include "compact_binary_digits.h"
#include "expand_hex_digits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Converts `digits` as one complete literal, giving the converter `room` bytes at a time.
std::string convert(digit_converter converter, std::string_view digits, std::size_t room) {
  std::string converted;
  std::string buffer(room, '?');
  while (!digits.empty()) {
    digit_conversion done = converter(digits, true, buffer);
    if (done.digits_used == 0) {
      ADD_FAILURE() << "no progress with " << digits.size() << " digits left";
      break;
    }
    converted.append(buffer, 0, done.bytes_written);
    digits.remove_prefix(done.digits_used);
  }
  return converted;
}

struct digits_case {
  std::string_view digits;
  std::string_view converted;
};

TEST(expand_hex_digits, gives_four_bits_per_digit) {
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
    for (std::size_t room : {4, 5, 64, 1024}) {
      EXPECT_EQ(convert(expand_hex_digits, test.digits, room), test.converted)
          << test.digits << " in room " << room;
    }
  }
}

TEST(expand_hex_digits, converts_what_has_arrived_of_a_literal) {
  char out[8];
  digit_conversion done = expand_hex_digits(std::string_view("F1"), false, out);
  EXPECT_EQ(done.digits_used, 2u);
  EXPECT_EQ(std::string_view(out, done.bytes_written), "11110001");
}

TEST(compact_binary_digits, gives_one_hex_digit_per_group) {
  const digits_case cases[] = {
      {"", ""},
      {"0000", "0"},
      {"00001111", "0F"},
      {"10100101", "A5"},
      {"0001111100111100", "1F3C"},
      {"1111", "F"},
      {"1", "1"},
      {"111", "7"},
      {"10000", "10"},
      {"000011111", "01F"},
      {"0000000100100011010001010110011110001001101010111100110111101111", "0123456789ABCDEF"},
  };
  for (const digits_case& test : cases) {
    for (std::size_t room : {1, 2, 64}) {
      EXPECT_EQ(convert(compact_binary_digits, test.digits, room), test.converted)
          << test.digits << " in room " << room;
    }
  }
}

TEST(compact_binary_digits, waits_for_the_whole_literal) {
  char out[8];
  digit_conversion done = compact_binary_digits(std::string_view("10000"), false, out);
  EXPECT_EQ(done.digits_used, 0u);
  EXPECT_EQ(done.bytes_written, 0u);
}

TEST(digit_tables, hold_exactly_the_digits) {
  for (int byte = 0; byte < 256; ++byte) {
    char c = static_cast<char>(byte);
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    EXPECT_EQ(hex_digits[byte], hex) << byte;
    EXPECT_EQ(binary_digits[byte], c == '0' || c == '1') << byte;
  }
}

} // namespace
