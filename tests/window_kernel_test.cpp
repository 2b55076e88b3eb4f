// The portable kernel's masks, byte by byte: every byte value at six places of a window, inside a
// word and on both sides of a word's boundary, and in the byte before it, beside every other
// value, since its tests work on eight bytes at once and a carry or a borrow from one byte into
// the next would change a neighbour's bit. The kernels of the vector paths are checked through
// the scanner (scanner_test.cpp).
#include "compact_binary_digits.h"
#include "expand_hex_digits.h"
#include "respool_profile.h"
#include "unspool_profile.h"
#include "window_kernel_portable.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

struct program_classes {
  const byte_classes& classes;
  bool (*is_digit)(unsigned char byte);
};

bool is_hex_digit(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') ||
         (byte >= 'a' && byte <= 'f');
}

bool is_binary_digit(unsigned char byte) {
  return byte == '0' || byte == '1';
}

// A window and the byte before it, which the kernel reads for the marker letters after an "&".
using window_after_byte = std::array<char, 1 + window_size>;

// The masks as a byte at a time gives them, and the "&" of the window.
struct expected_window {
  window_bytes found;
  std::uint64_t ampersands;
};

expected_window expected_masks(const window_after_byte& bytes, const program_classes& of) {
  expected_window expected{};
  for (std::size_t i = 0; i < window_size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[1 + i]);
    const std::uint64_t bit = std::uint64_t{1} << i;
    const bool marker = (byte | 0x20) == static_cast<unsigned char>(of.classes.marker_letter);
    expected.ampersands |= byte == '&' ? bit : 0;
    expected.found.line_feeds |= byte == '\n' ? bit : 0;
    expected.found.after_ampersands |= marker && bytes[i] == '&' ? bit : 0;
    expected.found.digits |= of.is_digit(byte) ? bit : 0;
  }
  return expected;
}

template <const byte_classes& classes>
void expect_masks(const window_after_byte& bytes, const program_classes& of) {
  const char* window = bytes.data() + 1;
  const window_bytes found = portable_kernel::classify<classes>(window);
  const expected_window expected = expected_masks(bytes, of);
  ASSERT_EQ(found.line_feeds, expected.found.line_feeds);
  ASSERT_EQ(found.after_ampersands, expected.found.after_ampersands);
  ASSERT_EQ(found.digits, expected.found.digits);
  const line_marks marks =
      portable_kernel::copy_and_mark(window, std::array<char, window_size>{}.data());
  ASSERT_EQ(marks.ampersands, expected.ampersands);
  ASSERT_EQ(marks.line_feeds, expected.found.line_feeds);
}

template <const byte_classes& classes>
void expect_every_pair(const program_classes& of) {
  // Places inside a word and on both sides of a word's boundary; -1 is the byte before the
  // window, which only the window's first byte looks back to.
  for (int place : {-1, 0, 3, 7, 8, 36, 63}) {
    for (int around = 0; around < 256; ++around) {
      window_after_byte bytes;
      bytes.fill(static_cast<char>(around));
      for (int byte = 0; byte < 256; ++byte) {
        bytes[static_cast<std::size_t>(1 + place)] = static_cast<char>(byte);
        expect_masks<classes>(bytes, of);
        if (testing::Test::HasFatalFailure()) {
          FAIL() << "byte " << byte << " at " << place << " among bytes " << around;
        }
      }
    }
  }
}

TEST(portable_kernel, masks_every_byte_beside_every_byte) {
  expect_every_pair<hex_window_rules<unspool_profile>::classes>(
      {hex_window_rules<unspool_profile>::classes, is_hex_digit});
  expect_every_pair<binary_window_rules<respool_profile>::classes>(
      {binary_window_rules<respool_profile>::classes, is_binary_digit});
}

} // namespace
