// The portable kernel's masks, byte by byte: every byte value at six places of a window, inside a
// word and on both sides of a word's boundary, and beside every other value, since its tests work
// on eight bytes at once and a carry or a borrow from one byte into the next would change a
// neighbour's bit. The kernels of the vector paths are checked through the scanner
// (scanner_test.cpp).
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

// The masks as a byte at a time gives them.
window_bytes expected_masks(const std::array<char, window_size>& window,
                            const program_classes& of) {
  window_bytes expected{};
  for (std::size_t i = 0; i < window_size; ++i) {
    const auto byte = static_cast<unsigned char>(window[i]);
    const std::uint64_t bit = std::uint64_t{1} << i;
    expected.ampersands |= byte == '&' ? bit : 0;
    expected.line_feeds |= byte == '\n' ? bit : 0;
    expected.markers |=
        (byte | 0x20) == static_cast<unsigned char>(of.classes.marker_letter) ? bit : 0;
    expected.digits |= of.is_digit(byte) ? bit : 0;
  }
  return expected;
}

template <const byte_classes& classes>
void expect_masks(const std::array<char, window_size>& window, const program_classes& of) {
  const window_bytes found = portable_kernel::classify<classes>(window.data());
  const window_bytes expected = expected_masks(window, of);
  ASSERT_EQ(found.ampersands, expected.ampersands);
  ASSERT_EQ(found.line_feeds, expected.line_feeds);
  ASSERT_EQ(found.markers, expected.markers);
  ASSERT_EQ(found.digits, expected.digits);
  const line_marks marks =
      portable_kernel::copy_and_mark(window.data(), std::array<char, window_size>{}.data());
  ASSERT_EQ(marks.ampersands, expected.ampersands);
  ASSERT_EQ(marks.line_feeds, expected.line_feeds);
}

template <const byte_classes& classes>
void expect_every_pair(const program_classes& of) {
  // Places inside a word and on both sides of a word's boundary.
  for (std::size_t place : {std::size_t{0}, std::size_t{3}, std::size_t{7}, std::size_t{8},
                            std::size_t{36}, std::size_t{63}}) {
    for (int around = 0; around < 256; ++around) {
      std::array<char, window_size> window;
      window.fill(static_cast<char>(around));
      for (int byte = 0; byte < 256; ++byte) {
        window[place] = static_cast<char>(byte);
        expect_masks<classes>(window, of);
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
