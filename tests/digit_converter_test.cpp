// The digit converters' pure parts on their own, on every path the processor runs; the scanner
// tests and the fuzz targets run them through the frame, across blocks.
#include "compact_binary_digits.h"
#include "expand_hex_digits.h"
#include "scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct hex_expander {
  scan_path path;
  std::size_t (*expand)(const char* digits, char* out);
};

struct binary_compactor {
  scan_path path;
  std::size_t (*compact)(const char* digits, std::size_t count, char* out);
};

std::vector<hex_expander> hex_expanders() {
  std::vector<hex_expander> expanders = {{scan_path::scalar, expand_hex_run}};
#ifdef SPOOL_X86_VECTORS
  expanders.push_back({scan_path::ssse3, expand_hex_run_ssse3});
  expanders.push_back({scan_path::avx2, expand_hex_run_avx2});
#endif
  std::erase_if(expanders, [](const hex_expander& e) { return !runs_here(e.path); });
  return expanders;
}

std::vector<binary_compactor> binary_compactors() {
  std::vector<binary_compactor> compactors = {{scan_path::scalar, compact_binary_run}};
#ifdef SPOOL_X86_VECTORS
  compactors.push_back({scan_path::ssse3, compact_binary_run_ssse3});
  compactors.push_back({scan_path::avx2, compact_binary_run_avx2});
#endif
  std::erase_if(compactors, [](const binary_compactor& c) { return !runs_here(c.path); });
  return compactors;
}

// The room the vector loops may read and write beyond a literal and its conversion.
constexpr std::size_t margin = 256;

struct digits_case {
  std::string_view digits;
  std::string_view converted;
};

// The digits are read from a buffer with bytes before and after them, as in a block, and the
// conversion is written into one filled with '?', to see that nothing before it changes.
std::string expand(const hex_expander& expander, std::string_view digits, std::string_view after) {
  std::string input =
      std::string(4, '&') + std::string(digits) + std::string(after) + std::string(margin, '\n');
  std::string out(4 * digits.size() + margin, '?');
  std::size_t count = expander.expand(input.c_str() + 4, out.data());
  EXPECT_EQ(count, digits.size()) << digits;
  return out.substr(0, 4 * count);
}

// Every length up to past two vector widths, so that a literal ends at each byte of a vector.
std::string hex_digits_of_length(std::size_t length) {
  constexpr std::string_view all = "0123456789ABCDEFabcdef";
  std::string digits;
  for (std::size_t i = 0; i < length; ++i) {
    digits += all[(i * 7 + length) % all.size()];
  }
  return digits;
}

std::string binary_digits_of_length(std::size_t length) {
  std::string digits;
  for (std::size_t i = 0; i < length; ++i) {
    digits += "0110100111"[(i * 3 + length) % 10];
  }
  return digits;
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
  for (const hex_expander& expander : hex_expanders()) {
    for (const digits_case& test : cases) {
      for (std::string_view after : {"\n", ",", "G", "&H1", "g0"}) {
        EXPECT_EQ(expand(expander, test.digits, after), test.converted)
            << test.digits << " on path " << static_cast<int>(expander.path);
      }
    }
  }
}

// The vector paths give what the scalar one gives for every length, followed by every byte.
TEST(expand_hex_run, gives_the_same_on_every_path) {
  const hex_expander scalar = hex_expanders().front();
  for (const hex_expander& expander : hex_expanders()) {
    for (std::size_t length = 0; length <= 70; ++length) {
      std::string digits = hex_digits_of_length(length);
      for (std::string_view after : {"\n", ",", "x"}) {
        EXPECT_EQ(expand(expander, digits, after), expand(scalar, digits, after))
            << length << " digits on path " << static_cast<int>(expander.path);
      }
    }
  }
}

std::string compact(const binary_compactor& compactor, std::string_view digits) {
  // Three bytes before the digits that would change the result if they were taken for digits.
  std::string input = "111" + std::string(digits) + std::string(margin, '1');
  std::string out(digits.size() + margin, '?');
  std::size_t written = compactor.compact(input.c_str() + 3, digits.size(), out.data());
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
  for (const binary_compactor& compactor : binary_compactors()) {
    for (const digits_case& test : cases) {
      EXPECT_EQ(compact(compactor, test.digits), test.converted)
          << test.digits << " on path " << static_cast<int>(compactor.path);
    }
  }
}

TEST(compact_binary_run, gives_the_same_on_every_path) {
  const binary_compactor scalar = binary_compactors().front();
  for (const binary_compactor& compactor : binary_compactors()) {
    for (std::size_t length = 0; length <= 140; ++length) {
      std::string digits = binary_digits_of_length(length);
      EXPECT_EQ(compact(compactor, digits), compact(scalar, digits))
          << length << " digits on path " << static_cast<int>(compactor.path);
    }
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

// Exactly the 22 hexadecimal digits and the two binary ones are digits, on every path: every other
// byte ends a literal.
TEST(digit_tables, hold_exactly_the_digits) {
  for (int byte = 0; byte < 256; ++byte) {
    char c = static_cast<char>(byte);
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    // After every number of digits, so that each place of a vector classifies the byte.
    for (std::size_t before = 0; before <= 70; ++before) {
      std::string input = std::string(before, '7') + c + std::string(margin, '\n');
      for (const hex_expander& expander : hex_expanders()) {
        char out[4 * 72 + margin];
        ASSERT_EQ(expander.expand(input.c_str(), out), before + (hex ? 1u : 0u))
            << byte << " after " << before << " digits on path " << static_cast<int>(expander.path);
      }
    }
    EXPECT_EQ(binary_digits[static_cast<unsigned char>(c)], c == '0' || c == '1') << byte;
  }
}

} // namespace
