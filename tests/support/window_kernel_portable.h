// The window scanner's kernel in plain C++ (window_kernel.h), for every processor whatever its byte
// order: each test takes the window eight bytes at a time in a 64-bit word, exact for every byte
// value, since no carry or borrow crosses from one byte of the word to the next.
#pragma once

#include "scanner/kernels/window_kernel.h"

#include <cstring>

namespace {

constexpr std::uint64_t high_bits = each_byte(0x80);
constexpr std::uint64_t low_bits = each_byte(0x7F);

// The high bit of each byte that is zero.
constexpr std::uint64_t zero_bytes(std::uint64_t word) {
  return ~(((word & low_bits) + low_bits) | word | low_bits);
}

// The high bits of a word's bytes, one bit each, the first byte's lowest. The multiplier moves
// byte i's bit to bit 56 + i, and no two of its products meet.
constexpr std::uint64_t gathered(std::uint64_t high_bits_of_bytes) {
  return (high_bits_of_bytes >> 7) * 0x0102040810204080u >> 56;
}

struct portable_window {
  char bytes[window_size];

  // A test is its mask at once.
  using test = std::uint64_t;
  static std::uint64_t mask(std::uint64_t tested) { return tested; }

  // The mask of the bytes whose high bit `high_bits_of` sets in their word.
  template <typename word_test>
  std::uint64_t mask_of(word_test high_bits_of) const {
    std::uint64_t found = 0;
    for (std::size_t at = 0; at < window_size; at += 8) {
      found |= gathered(high_bits_of(word_at(bytes + at))) << at;
    }
    return found;
  }

  static portable_window load(const char* from) {
    portable_window window;
    std::memcpy(window.bytes, from, window_size);
    return window;
  }

  void store(char* to) const { std::memcpy(to, bytes, window_size); }

  std::uint64_t equal(char byte) const {
    return mask_of([byte](std::uint64_t word) {
      return zero_bytes(word ^ each_byte(static_cast<unsigned char>(byte)));
    });
  }

  // Each byte less `base` first, modulo 256: the high bit of each byte is set before the
  // subtraction, so that none borrows from the next, and put right after it.
  std::uint64_t in_range(char base, unsigned char count) const {
    return mask_of([base, count](std::uint64_t word) {
      const std::uint64_t offsets =
          ((word | high_bits) - each_byte(static_cast<unsigned char>(base))) ^ (~word & high_bits);
      return ~((offsets | high_bits) - each_byte(count)) & ~offsets & high_bits;
    });
  }

  portable_window with_bits(char bits) const {
    portable_window window = *this;
    for (char& byte : window.bytes) {
      byte = static_cast<char>(byte | bits);
    }
    return window;
  }
};

using portable_kernel = window_kernel<portable_window>;

} // namespace
