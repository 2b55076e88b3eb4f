// The window scanner's kernel in plain C++ (scan_window.h), for every processor whatever its byte
// order: eight bytes at a time in a 64-bit word, each test exact for every byte value, since no
// carry or borrow crosses from one byte of the word to the next.
#pragma once

#include "scan_window.h"

#include <cstring>

namespace {

// A word of eight bytes `byte`.
constexpr std::uint64_t each_byte(unsigned char byte) {
  return 0x0101010101010101u * byte;
}

constexpr std::uint64_t high_bits = each_byte(0x80);
constexpr std::uint64_t low_bits = each_byte(0x7F);

struct portable_kernel {
  // The eight bytes from `bytes` on, the first in the lowest byte of the word, on any byte order.
  // Compilers make this one load, and a byte swap where the processor's order is the other.
  static std::uint64_t word_at(const char* bytes) {
    const auto byte = [bytes](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(bytes[i])} << 8 * i;
    };
    return byte(0) | byte(1) | byte(2) | byte(3) | byte(4) | byte(5) | byte(6) | byte(7);
  }

  // The high bit of each byte that is zero.
  static constexpr std::uint64_t zero_bytes(std::uint64_t word) {
    return ~(((word & low_bits) + low_bits) | word | low_bits);
  }

  static constexpr std::uint64_t bytes_equal(std::uint64_t word, char byte) {
    return zero_bytes(word ^ each_byte(static_cast<unsigned char>(byte)));
  }

  // The high bit of each byte that is at least `base` and less than `base + count` (both at most
  // 127). Each byte less `base` first, modulo 256: the high bit of each byte is set before the
  // subtraction, so that none borrows from the next, and put right after it.
  static constexpr std::uint64_t bytes_in_range(std::uint64_t word, unsigned char base,
                                                unsigned char count) {
    const std::uint64_t offsets = ((word | high_bits) - each_byte(base)) ^ (~word & high_bits);
    return ~((offsets | high_bits) - each_byte(count)) & ~offsets & high_bits;
  }

  // The high bits of a word's bytes, one bit each, the first byte's lowest. The multiplier moves
  // byte i's bit to bit 56 + i, and no two of its products meet.
  static constexpr std::uint64_t gathered(std::uint64_t high_bits_of_bytes) {
    return (high_bits_of_bytes >> 7) * 0x0102040810204080u >> 56;
  }

  template <const byte_classes& classes>
  static window_bytes classify(const char* bytes) {
    window_bytes found{};
    for (std::size_t at = 0; at < window_size; at += 8) {
      const std::uint64_t word = word_at(bytes + at);
      const std::uint64_t folded = word | each_byte(0x20); // upper-case letters to lower case
      std::uint64_t digits = bytes_in_range(word, '0', classes.decimal_digits);
      if constexpr (classes.letter_digits > 0) {
        digits |= bytes_in_range(folded, 'a', classes.letter_digits);
      }
      found.ampersands |= gathered(bytes_equal(word, '&')) << at;
      found.line_feeds |= gathered(bytes_equal(word, '\n')) << at;
      found.markers |= gathered(bytes_equal(folded, classes.marker_letter)) << at;
      found.digits |= gathered(digits) << at;
    }
    return found;
  }

  static std::uint64_t bytes_equal(const char* bytes, char byte) {
    std::uint64_t found = 0;
    for (std::size_t at = 0; at < window_size; at += 8) {
      found |= gathered(bytes_equal(word_at(bytes + at), byte)) << at;
    }
    return found;
  }

  static line_marks copy_and_mark(const char* from, char* to) {
    std::memcpy(to, from, window_size);
    line_marks marks{};
    for (std::size_t at = 0; at < window_size; at += 8) {
      const std::uint64_t word = word_at(from + at);
      marks.ampersands |= gathered(bytes_equal(word, '&')) << at;
      marks.line_feeds |= gathered(bytes_equal(word, '\n')) << at;
    }
    return marks;
  }
};

} // namespace
