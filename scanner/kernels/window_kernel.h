// The window scanner's kernel (window_scanner.h), written once over a window of 64 bytes as the
// instruction set holds it: two vectors of 32 bytes with AVX2 (avx2.h), one of 64 with AVX-512
// (avx512.h), eight words of eight bytes in plain C++ for the tests
// (tests/support/window_kernel_portable.h). Each test of a window gives a mask, a bit for each
// byte, the first byte in the lowest bit.
#pragma once

#include "scanner/window_scanner.h"

#include <concepts>
#include <cstdint>

namespace {

// What a window's type does for the kernel. A test of each byte gives a `test`, which may be a
// vector of its own until its mask is taken, so that tests are joined before their masks are.
template <typename window>
concept window_vector = requires(const char* from, char* to, const window bytes, char byte,
                                 unsigned char count, const typename window::test tested) {
  // The 64 bytes from any address on.
  { window::load(from) } -> std::same_as<window>;
  { bytes.store(to) } -> std::same_as<void>;
  // The bytes that are `byte`.
  { bytes.equal(byte) } -> std::same_as<typename window::test>;
  // The bytes that are at least `byte` and less than `byte + count`, both at most 127.
  { bytes.in_range(byte, count) } -> std::same_as<typename window::test>;
  // Each byte with the bits of `byte` set.
  { bytes.with_bits(byte) } -> std::same_as<window>;
  // The bytes either test holds, those both hold, and a test's mask.
  { tested | tested } -> std::same_as<typename window::test>;
  { tested& tested } -> std::same_as<typename window::test>;
  { window::mask(tested) } -> std::same_as<std::uint64_t>;
};

// The binary digits: "0" and "1" are the bytes that are "1" with their lowest bit set, two
// instructions where a range takes three.
template <window_vector window>
typename window::test binary_digits_of(const window& bytes) {
  return bytes.with_bits(1).equal('1');
}

template <window_vector window>
struct window_kernel {
  template <const byte_classes& classes>
  static window_bytes classify(const char* from) {
    const window bytes = window::load(from);
    // Each byte's byte before, the first's from the bytes before the window (window_scanner.h).
    const window bytes_before = window::load(from - 1);
    const window folded = bytes.with_bits(0x20); // upper-case letters to lower case
    window_bytes found;
    found.line_feeds = window::mask(bytes.equal('\n'));
    found.after_ampersands =
        window::mask(folded.equal(classes.marker_letter) & bytes_before.equal('&'));
    typename window::test digits = classes.decimal_digits == 2
                                       ? binary_digits_of(bytes)
                                       : bytes.in_range('0', classes.decimal_digits);
    if constexpr (classes.letter_digits > 0) {
      digits = digits | folded.in_range('a', classes.letter_digits);
    }
    found.digits = window::mask(digits);
    return found;
  }

  static line_marks copy_and_mark(const char* from, char* to) {
    const window bytes = window::load(from);
    bytes.store(to);
    return {window::mask(bytes.equal('&')), window::mask(bytes.equal('\n'))};
  }
};

} // namespace
